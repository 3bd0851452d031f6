"""OpenCode: `opencode run` with --continue, --session and --fork, its task tool for a subagent
and its compaction, against a provider of opencode.json that speaks OpenAI chat completions."""

import glob
import json
import os
import sqlite3

PROVIDER = "opencode"
KEPT = [".local/share/opencode"]
MODEL = "mock/mock-model"


def install(release, prefix):
    from record import npm_install
    npm_install(prefix, "opencode-ai@" + release)


def binary(run):
    return os.path.join(run.prefix, "node_modules", "opencode-linux-x64", "bin", "opencode")


def prepare(run):
    config = os.path.join(run.home, ".config", "opencode")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "opencode.json"), "w") as f:
        json.dump({
            "$schema": "https://opencode.ai/config.json",
            "model": MODEL,
            "small_model": MODEL,
            "autoupdate": False,
            "share": "disabled",
            "permission": {"bash": "allow", "edit": "allow", "webfetch": "deny"},
            "provider": {"mock": {
                "npm": "@ai-sdk/openai-compatible",
                "name": "Mock",
                "options": {"baseURL": "http://127.0.0.1:%d/v1" % run.port, "apiKey": "sk-mock"},
                "models": {"mock-model": {"name": "Mock model", "limit": {
                    "context": 200000, "output": 8192}}},
            }},
        }, f, indent=2)
    run.env.update({"OPENCODE_DISABLE_AUTOUPDATE": "1", "OPENCODE_DISABLE_MODELS_FETCH": "1",
                    "OPENCODE_DISABLE_LSP_DOWNLOAD": "1", "OPENCODE_DISABLE_SHARE": "1"})


def opencode(run, *args, check=True):
    return run.run([binary(run), "run", "--model", MODEL, *args], check=check)


def newest_session(run):
    db = sqlite3.connect(os.path.join(run.home, KEPT[0], "opencode.db"))
    try:
        return db.execute("SELECT id FROM session WHERE parent_id IS NULL "
                          "ORDER BY time_created DESC LIMIT 1").fetchone()[0]
    finally:
        db.close()


def one(run):
    opencode(run, "Turn one: say hello")


BASH = ("bash", {"command": "echo mock-tool-ok", "description": "Print a word"})


def turns_tool(run):
    opencode(run, "Turn one: say hello")
    run.arm("MOCK_TOOL", [BASH])
    opencode(run, "--continue", "Turn two: MOCK_TOOL run a command")
    opencode(run, "--continue", "Turn three: say bye")


def resumed(run):
    opencode(run, "Turn one: say hello")
    opencode(run, "--session", newest_session(run), "Turn two: say bye")


def forked(run):
    opencode(run, "Turn one: say hello")
    sid = newest_session(run)
    opencode(run, "--session", sid, "--fork", "Fork turn: say hi")
    opencode(run, "--session", sid, "Parent turn two: say bye")


def subagent(run):
    run.arm("MOCK_AGENT", [("task", {"description": "Say done",
                                     "prompt": "Reply with the single word done.",
                                     "subagent_type": "general"})])
    opencode(run, "Turn one: MOCK_AGENT hand the task to a subagent")
    opencode(run, "--continue", "Turn two: say bye")


def serve(run):
    """`opencode serve` on a free loopback port, and its base URL once it answers."""
    import socket
    import urllib.request
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    process = run.start([binary(run), "serve", "--hostname", "127.0.0.1", "--port", str(port)])
    base = "http://127.0.0.1:%d" % port

    def answers():
        try:
            urllib.request.urlopen(base + "/session", timeout=2).read()
            return True
        except OSError:
            return False
    run.wait_for(answers)
    return process, base


def post(url, body):
    import urllib.request
    request = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    return urllib.request.urlopen(request, timeout=120).read()


def compact(run):
    # The compaction (the interactive screen's /compact) is the server's summarize call.
    opencode(run, "Turn one: say hello")
    opencode(run, "--continue", "Turn two: say more")
    sid = newest_session(run)
    process, base = serve(run)
    try:
        post("%s/session/%s/summarize" % (base, sid),
             {"providerID": "mock", "modelID": "mock-model"})
    finally:
        run.stop(process)
    opencode(run, "--continue", "Turn three: say bye")


SCENARIOS = {
    "one": one,
    "turns-tool": turns_tool,
    "resumed": resumed,
    "forked": forked,
    "subagent": subagent,
    "compact": compact,
}

SCENARIO_NOTES = {
    "one": "one turn of opencode run (and the session title it asks for)",
    "turns-tool": "three turns through --continue; the second runs a bash command",
    "resumed": "one turn, then a turn through --session with the session id",
    "forked": "one turn, --fork with a turn of its own, a second parent turn",
    "subagent": "a turn whose task tool runs a subagent session, then a second turn",
    "compact": "two turns, the session summarized (compacted) through opencode serve, a third turn",
}


def keep_file(rel):
    return os.path.basename(rel) == "opencode.db" or "/storage/message/" in rel


def settle(path):
    """Folds a database's write-ahead log into it; the agent has ended by now."""
    if path.endswith(".db") and os.path.exists(path + "-wal"):
        db = sqlite3.connect(path)
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        db.close()


def usage_needle(entry):
    # The assistant message's "tokens": input without cache reads, output without reasoning.
    return ('"input":%d,"output":%d,"reasoning":%d' % (
        entry["input"] - entry["cached"], entry["output"] - entry["reasoning"],
        entry["reasoning"])).encode()


def uncounted(place):
    """Why a place that holds a usage is not counted; None when the reader counts it."""
    if place["file"].endswith("/opencode.db") and place.get("table") in ("message", "part"):
        return None
    return "in %s%s, which the reader does not read" % (
        place["file"], " table " + place["table"] if "table" in place else "")
