"""Codex CLI: `codex exec` and its resume and fork, archive and unarchive, against a provider
of its config.toml that speaks the OpenAI Responses API."""

import glob
import json
import os

PROVIDER = "codex"
KEPT = [".codex/sessions", ".codex/archived_sessions"]


def install(release, prefix):
    from record import npm_install
    npm_install(prefix, "@openai/codex@" + release)


def binary(run):
    return os.path.join(run.prefix, "node_modules", ".bin", "codex")


# The release that began the conversation resumed by the release being recorded: the newest one
# whose rollouts hold no token_usage_record line.
OLDER = "0.152.1"


def prepare(run, extra=""):
    os.makedirs(os.path.join(run.home, ".codex"), exist_ok=True)
    with open(os.path.join(run.home, ".codex", "config.toml"), "w") as f:
        f.write('model = "gpt-5.2"\nmodel_provider = "mock"\napproval_policy = "never"\n'
                'sandbox_mode = "danger-full-access"\n' + extra +
                '\n[model_providers.mock]\nname = "mock"\n'
                'base_url = "http://127.0.0.1:%d/v1"\nwire_api = "responses"\n'
                'env_key = "MOCK_API_KEY"\n' % run.port)
    run.env["MOCK_API_KEY"] = "sk-mock"


def prepare_builtin(run, extra=""):
    """The built-in OpenAI provider with its base URL on the model server: the provider for
    which the agent compacts remotely (POST /responses/compact) instead of summarising."""
    os.makedirs(os.path.join(run.home, ".codex"), exist_ok=True)
    with open(os.path.join(run.home, ".codex", "config.toml"), "w") as f:
        f.write('model = "gpt-5.2"\nmodel_provider = "openai"\n'
                'openai_base_url = "http://127.0.0.1:%d/v1"\napproval_policy = "never"\n'
                'sandbox_mode = "danger-full-access"\n' % run.port + extra)
    run.env["OPENAI_API_KEY"] = "sk-mock"
    run.env["CODEX_API_KEY"] = "sk-mock"
    run.env["OPENAI_BASE_URL"] = "http://127.0.0.1:%d/v1" % run.port


def exec_(run, prompt, *extra):
    return run.run([binary(run), "exec", "--skip-git-repo-check", *extra, prompt])


def newest_session(run):
    files = glob.glob(os.path.join(run.home, ".codex", "sessions", "**", "*.jsonl"),
                      recursive=True)
    newest = max(files, key=os.path.getmtime)
    with open(newest) as f:
        return json.loads(f.readline())["payload"]["id"]


def shell_tool(tools):
    for name in ("exec_command", "shell", "local_shell"):
        if name in tools:
            return name
    raise RuntimeError("no shell tool among %r" % tools)


def shell_args(tools, name, _):
    if name == "exec_command":
        return {"cmd": "echo mock-tool-ok"}
    return {"command": ["bash", "-lc", "echo mock-tool-ok"]}


def ns_tool(short):
    def choose(tools):
        for name in tools:
            if name == short or name.endswith("/" + short):
                return name
        raise RuntimeError("no %s among %r" % (short, tools))
    return choose


def wait_args(tools, name, output):
    agent_id = json.loads(output)["agent_id"]
    return {"targets": [agent_id], "timeout_ms": 60000}


def one(run):
    exec_(run, "Turn one: say hello")


def turns_tool(run):
    exec_(run, "Turn one: say hello")
    sid = newest_session(run)
    run.arm("MOCK_TOOL", [(shell_tool, shell_args)])
    run.run([binary(run), "exec", "--skip-git-repo-check", "resume", sid,
                 "Turn two: MOCK_TOOL run a command"])
    run.run([binary(run), "exec", "--skip-git-repo-check", "resume", "--last",
             "Turn three: say bye"])


def forked(run):
    exec_(run, "Turn one: say hello")
    sid = newest_session(run)
    run.run([binary(run), "exec", "--skip-git-repo-check", "fork", sid, "Fork turn: say hi"])
    run.run([binary(run), "exec", "--skip-git-repo-check", "resume", sid,
             "Parent turn two: say bye"])


def subagent_wait(run):
    run.arm("MOCK_AGENT", [(ns_tool("spawn_agent"),
                            {"message": "Reply with the single word done.",
                             "fork_context": False}),
                           (ns_tool("wait_agent"), wait_args)])
    exec_(run, "Turn one: MOCK_AGENT hand the task to a subagent")


def compacting_turns(run, configure):
    configure(run, "model_auto_compact_token_limit = 5000\n")
    exec_(run, "Turn one: say hello")
    sid = newest_session(run)
    for prompt in ("Turn two: say more", "Turn three: say bye"):
        run.run([binary(run), "exec", "--skip-git-repo-check", "resume", sid, prompt])


def compact_auto(run):
    compacting_turns(run, prepare)


def compact_remote(run):
    compacting_turns(run, prepare_builtin)


def resumed_from_older(run):
    """Begun by an older release, resumed by this one: a tool call's turn and a remote
    compaction after the resume."""
    prepare_builtin(run, "model_auto_compact_token_limit = 5000\n")
    from record import prefix_of
    older = os.path.join(prefix_of("codex", OLDER), "node_modules", ".bin", "codex")
    run.run([older, "exec", "--skip-git-repo-check", "Turn one: say hello"])
    sid = newest_session(run)
    run.arm("MOCK_TOOL", [(shell_tool, shell_args)])
    run.run([binary(run), "exec", "--skip-git-repo-check", "resume", sid,
             "Turn two: MOCK_TOOL run a command"])
    run.run([binary(run), "exec", "--skip-git-repo-check", "resume", sid, "Turn three: say bye"])


def ephemeral(run):
    exec_(run, "Turn one: say hello")
    exec_(run, "Ephemeral turn: say hello", "--ephemeral")


def archived_restored(run):
    exec_(run, "Turn one: say hello")
    sid = newest_session(run)
    run.run([binary(run), "archive", sid])
    run.run([binary(run), "unarchive", sid])
    run.run([binary(run), "exec", "--skip-git-repo-check", "resume", sid, "Turn two: say bye"])


SCENARIOS = {
    "one": one,
    "turns-tool": turns_tool,
    "forked": forked,
    "subagent-wait": subagent_wait,
    "compact-auto": compact_auto,
    "compact-remote": compact_remote,
    "resumed-from-older": resumed_from_older,
    "ephemeral": ephemeral,
    "archived-restored": archived_restored,
}

SCENARIO_NOTES = {
    "one": "one turn",
    "turns-tool": "three turns through exec resume; the second runs a shell command",
    "forked": "one turn, a fork of the session with a turn of its own, a second parent turn",
    "subagent-wait": "a turn that spawns a subagent and waits for it",
    "compact-auto": "three turns with an automatic compaction limit of 5000 tokens",
    "compact-remote": "three turns through the built-in provider with an automatic compaction "
                      "limit of 5000 tokens: the compactions run remotely",
    "resumed-from-older": "one turn by release %s (no token_usage_record), resumed by this "
                          "release for a turn that runs a shell command and a third turn, with "
                          "an automatic compaction limit of 5000 tokens through the built-in "
                          "provider: remote compactions after the resume" % OLDER,
    "ephemeral": "one turn, then an ephemeral session that writes no file",
    "archived-restored": "one turn, the session archived and unarchived, a second turn",
}


def usage_needle(entry):
    return ('"input_tokens":%d,"cached_input_tokens":%d' % (
        entry["input"], entry["cached"])).encode()


def uncounted(place):
    """Why a place that holds a usage is not counted; None when the reader counts it."""
    if place["file"].startswith(tuple("home/%s/" % root for root in KEPT)):
        return None
    return "in %s, outside the rollout folders the reader reads" % place["file"]
