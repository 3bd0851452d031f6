"""Pi: print mode (`pi -p`) with --continue, --session and --fork, --no-session, and its RPC
mode for a compaction, against a provider of models.json that speaks OpenAI chat completions."""

import glob
import json
import os

PROVIDER = "pi"
KEPT = [".pi/agent/sessions"]
MODEL = "mock/mock-model"


def install(release, prefix):
    from record import npm_install
    npm_install(prefix, "@mariozechner/pi-coding-agent@" + release)


def binary(run):
    return os.path.join(run.prefix, "node_modules", ".bin", "pi")


def prepare(run):
    agent = os.path.join(run.home, ".pi", "agent")
    os.makedirs(agent, exist_ok=True)
    with open(os.path.join(agent, "models.json"), "w") as f:
        json.dump({"providers": {"mock": {
            "baseUrl": "http://127.0.0.1:%d/v1" % run.port,
            "api": "openai-completions",
            "apiKey": "sk-mock",
            "compat": {"supportsDeveloperRole": False, "supportsReasoningEffort": False},
            "models": [{"id": "mock-model", "contextWindow": 200000, "maxTokens": 8192}],
        }}}, f, indent=2)
    run.env["PI_OFFLINE"] = "1"


def pi(run, *args, stdin=None):
    *options, prompt = args
    return run.run([binary(run), "--offline", "--model", MODEL, "-p", *options, prompt],
                   stdin=stdin)


def newest_session(run):
    files = glob.glob(os.path.join(run.home, KEPT[0], "**", "*.jsonl"), recursive=True)
    with open(max(files, key=os.path.getmtime)) as f:
        return json.loads(f.readline())["id"]


def one(run):
    pi(run, "Turn one: say hello")


BASH = ("bash", {"command": "echo mock-tool-ok"})


def turns_tool(run):
    pi(run, "Turn one: say hello")
    run.arm("MOCK_TOOL", [BASH])
    pi(run, "--continue", "Turn two: MOCK_TOOL run a command")
    pi(run, "--continue", "Turn three: say bye")


def resumed(run):
    pi(run, "Turn one: say hello")
    pi(run, "--session", newest_session(run), "Turn two: say bye")


def forked(run):
    pi(run, "Turn one: say hello")
    sid = newest_session(run)
    pi(run, "--fork", sid, "Fork turn: say hi")
    pi(run, "--session", sid, "Parent turn two: say bye")


def compact(run):
    # /compact belongs to the interactive screen; the RPC mode offers it as a command.
    import subprocess
    pi(run, "Turn one: say hello")
    pi(run, "--continue", "Turn two: say more")
    rpc = subprocess.Popen([binary(run), "--offline", "--model", MODEL, "--mode", "rpc",
                            "--continue"], cwd=run.project, env=run.env,
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    rpc.stdin.write(b'{"id": "c1", "type": "compact"}\n')
    rpc.stdin.flush()
    for line in rpc.stdout:
        run.transcript.write(line.decode("utf-8", "replace"))
        try:
            reply = json.loads(line)
        except ValueError:
            continue
        if reply.get("type") == "response" and reply.get("id") == "c1":
            break
    rpc.stdin.close()
    run.stop(rpc)
    pi(run, "--continue", "Turn three: say bye")


def ephemeral(run):
    pi(run, "Turn one: say hello")
    pi(run, "--no-session", "Ephemeral turn: say hello")


SCENARIOS = {
    "one": one,
    "turns-tool": turns_tool,
    "resumed": resumed,
    "forked": forked,
    "compact": compact,
    "ephemeral": ephemeral,
}

SCENARIO_NOTES = {
    "one": "one turn in print mode",
    "turns-tool": "three turns through --continue; the second runs a bash command",
    "resumed": "one turn, then a turn through --session with the session id",
    "forked": "one turn, --fork with a turn of its own, a second turn of the original session",
    "compact": "two turns, a compaction through the RPC mode, a third turn",
    "ephemeral": "one turn, then a --no-session turn that writes no file",
}


def usage_needle(entry):
    return ('"input":%d,' % (entry["input"] - entry["cached"])).encode()


def uncounted(place):
    """Why a place that holds a usage is not counted; None when the reader counts it."""
    if place["file"].startswith("home/.pi/agent/sessions/") and ".jsonl" in place["file"]:
        return None
    return "in %s, outside the session files the reader reads" % place["file"]
