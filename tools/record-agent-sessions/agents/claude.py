"""Claude Code: print mode (`claude -p`) with --continue, --resume and --fork-session, its task
tool for a subagent and /compact, against ANTHROPIC_BASE_URL (the Anthropic Messages API)."""

import glob
import json
import os

PROVIDER = "claude"
KEPT = [".claude/projects"]


def install(release, prefix):
    from record import npm_install
    npm_install(prefix, "@anthropic-ai/claude-code@" + release)


def binary(run):
    # The package's postinstall only copies this platform binary over a placeholder.
    return os.path.join(run.prefix, "node_modules", "@anthropic-ai", "claude-code-linux-x64",
                        "claude")


def prepare(run):
    run.env.update({
        "ANTHROPIC_BASE_URL": "http://127.0.0.1:%d" % run.port,
        "ANTHROPIC_API_KEY": "sk-ant-mock",
        "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
        "DISABLE_AUTOUPDATER": "1",
        "DISABLE_TELEMETRY": "1",
    })


def claude(run, *args, check=True):
    *options, prompt = args
    return run.run([binary(run), "-p", "--allowedTools", "Bash(echo:*)", *options, "--", prompt],
                   check=check)


def newest_session(run):
    files = glob.glob(os.path.join(run.home, ".claude", "projects", "*", "*.jsonl"))
    return os.path.splitext(os.path.basename(max(files, key=os.path.getmtime)))[0]


def one(run):
    claude(run, "Turn one: say hello")


BASH = ("Bash", {"command": "echo mock-tool-ok", "description": "Print a word"})


def turns_tool(run):
    claude(run, "Turn one: say hello")
    run.arm("MOCK_TOOL", [BASH])
    claude(run, "--continue", "Turn two: MOCK_TOOL run a command")
    claude(run, "--continue", "Turn three: say bye")


def resumed(run):
    claude(run, "Turn one: say hello")
    claude(run, "--resume", newest_session(run), "Turn two: say bye")


def forked(run):
    claude(run, "Turn one: say hello")
    sid = newest_session(run)
    claude(run, "--resume", sid, "--fork-session", "Fork turn: say hi")
    claude(run, "--resume", sid, "Parent turn two: say bye")


def subagent(run):
    run.arm("MOCK_AGENT", [("Agent", {"description": "Say done",
                                      "prompt": "Reply with the single word done.",
                                      "subagent_type": "general-purpose",
                                      "run_in_background": False})])
    claude(run, "Turn one: MOCK_AGENT hand the task to a subagent")
    claude(run, "--continue", "Turn two: say bye")


def compact(run):
    claude(run, "Turn one: say hello")
    claude(run, "--continue", "Turn two: say more")
    claude(run, "--continue", "/compact")
    claude(run, "--continue", "Turn three: say bye")


SCENARIOS = {
    "one": one,
    "turns-tool": turns_tool,
    "resumed": resumed,
    "forked": forked,
    "subagent": subagent,
    "compact": compact,
}

SCENARIO_NOTES = {
    "one": "one turn in print mode",
    "turns-tool": "three turns through --continue; the second runs a Bash command",
    "resumed": "one turn, then a turn through --resume with the session id",
    "forked": "one turn, --fork-session with a turn of its own, a second parent turn",
    "subagent": "a turn whose Agent tool runs a subagent in the foreground, then a second turn",
    "compact": "two turns, /compact, a third turn",
}


def usage_needle(entry):
    # As an assistant record's "message"."usage", or as what a model call of its own (such as
    # the compaction's) "came" back with.
    return ('{"input_tokens":%d,"cache_creation_input_tokens":0,"cache_read_input_tokens":%d'
            % (entry["input"] - entry["cached"], entry["cached"])).encode()


def uncounted(place):
    """Why a place that holds a usage is not counted; None when the reader counts it."""
    # A session's own model calls (its compaction's) are kept apart, in calls.jsonl.record.
    if place["file"].startswith("home/.claude/projects/") and place["file"].endswith(
            (".jsonl", "/subagents/model-calls/calls.jsonl.record")):
        return None
    return "in %s, which is not a file the reader reads" % place["file"]
