#!/usr/bin/env python3
"""Records sessions written by the coding agents' own releases as test fixtures.

Not run by CI. It installs a release of each agent from the npm registry into a scratch prefix,
points the agent at the model server of modelserver.py on loopback, drives it non-interactively
through a few scenarios inside a network namespace that has only loopback, and writes what the
agent left in its home, scrubbed to same-length filler (scrub.py), with what the server served:

    tests/fixtures/recorded/<agent>-<release>/<scenario>/home/...
    tests/fixtures/recorded/<agent>-<release>/<scenario>/served.json

Recording again when a release comes out (as root; the namespace needs it):

    tools/record-agent-sessions/record.py install codex 0.178.0
    tools/record-agent-sessions/record.py run codex 0.178.0            # every scenario
    tools/record-agent-sessions/record.py run codex 0.178.0 one forked # or some

then run test_AgentUsage (RecordedSessions*) and read each new served.json against the files:
each request lists the places of the kept files that hold its usage ("places", found by
places.py in every kept byte), "inFiles" is false when there are none, and "counted" says whether
a reader counts it ("why" when not). After a change to that search or to an agent's rule of what
is counted, recompute every served.json from the committed files:

    tools/record-agent-sessions/record.py annotate [<agent>-<release>[/<scenario>] ...]

The scenarios an agent cannot do without its interactive screen are driven through a
pseudo-terminal (agents/*.py). Codex's resumed-from-older begins its conversation with an older
release (agents/codex.py OLDER), which is installed the same way beforehand.
"""

import importlib
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import modelserver  # noqa: E402
import places  # noqa: E402
import scrub  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
SCRATCH = os.environ.get("RECORD_SCRATCH", "/tmp/mdrec")
FIXTURES = os.path.join(REPO, "tests", "fixtures", "recorded")


def agent_module(name):
    return importlib.import_module("agents." + name)


def prefix_of(agent, release):
    return os.path.join(SCRATCH, "npm", "%s-%s" % (agent, release))


def npm_install(prefix, spec, node_bin=None):
    os.makedirs(prefix, exist_ok=True)
    env = dict(os.environ)
    if node_bin:
        env["PATH"] = node_bin + ":" + env["PATH"]
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", prefix, spec],
                   check=True, env=env)


class FileWatch:
    """Notes the order in which files first appear below the kept folders of a home."""

    def __init__(self, home, roots):
        self.home = home
        self.roots = roots
        self.order = []
        self.seen = set()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def scan(self):
        for root in self.roots:
            base = os.path.join(self.home, root)
            for folder, _, files in os.walk(base):
                for name in sorted(files):
                    rel = os.path.relpath(os.path.join(folder, name), self.home)
                    if rel not in self.seen:
                        self.seen.add(rel)
                        self.order.append(rel)

    def _run(self):
        while not self.stopped.wait(0.02):
            self.scan()

    def stop(self):
        self.stopped.set()
        self.thread.join()
        self.scan()


class Run:
    """One scenario being recorded: its home, its steps, and the server."""

    def __init__(self, agent, release, scenario, server, port):
        self.agent = agent
        self.release = release
        self.scenario = scenario
        self.server = server
        self.port = port
        self.base = os.path.join(SCRATCH, "run", "%s-%s" % (agent, release), scenario)
        shutil.rmtree(self.base, ignore_errors=True)
        self.home = os.path.join(self.base, "home")
        self.project = os.path.join(self.home, "project")
        os.makedirs(self.project)
        self.prefix = prefix_of(agent, release)
        self.env = {
            "HOME": self.home, "PATH": os.environ["PATH"], "LANG": "C.UTF-8", "TERM": "xterm",
            "USER": "user", "SHELL": "/bin/bash", "TMPDIR": os.path.join(self.base, "tmp"),
            "NO_COLOR": "1",
        }
        os.makedirs(self.env["TMPDIR"])
        self.transcript = open(os.path.join(self.base, "steps.log"), "w")
        self.texts = set()  # our own texts, kept whole in the fixtures

    def run(self, args, timeout=180, check=True, stdin=None, env=None):
        full = dict(self.env)
        full.update(env or {})
        self.texts.update(a for a in args if isinstance(a, str))
        self.transcript.write("$ %s\n" % " ".join(args))
        self.transcript.flush()
        done = subprocess.run(args, cwd=self.project, env=full, timeout=timeout,
                              input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = done.stdout.decode("utf-8", "replace")
        self.transcript.write(out + "\n[exit %d]\n" % done.returncode)
        self.transcript.flush()
        if check and done.returncode != 0:
            raise RuntimeError("%s failed (%d):\n%s" % (args[0], done.returncode, out[-3000:]))
        return out

    def start(self, args, env=None, log=None):
        """Starts a process of the agent's that serves while the steps go on, in a process group
        of its own. `log`: a file for what it prints, instead of steps.log."""
        full = dict(self.env)
        full.update(env or {})
        self.transcript.write("$ %s &%s\n" % (" ".join(args), " > " + log if log else ""))
        self.transcript.flush()
        out = open(log, "ab") if log else self.transcript
        try:
            return subprocess.Popen(args, cwd=self.project, env=full, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            if log:
                out.close()

    @staticmethod
    def stop(process):
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def stop_group(self, process, timeout=120):
        """Ends a started process together with what it left running in its group (an agent
        that detaches its server from the command that started it), and waits until no process
        of this recording's home is left, so that its files are complete."""
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        process.wait()
        deadline = time.time() + timeout
        while self.processes():
            if time.time() > deadline:
                for pid in self.processes():
                    os.kill(pid, signal.SIGKILL)
                break
            time.sleep(0.2)

    def processes(self):
        """The processes whose home is this recording's home."""
        found = []
        marker = ("HOME=%s" % self.home).encode()
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % name, "rb") as f:
                    if marker in f.read().split(b"\0"):
                        found.append(int(name))
            except OSError:
                pass
        return found

    def arm(self, marker, calls):
        for _, args in calls:
            if isinstance(args, dict):
                self.texts.update(v for v in args.values() if isinstance(v, str))
        self.server.arm(marker, calls)

    def served_count(self):
        return len(self.server.served)

    def wait_for(self, what, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if what():
                return
            time.sleep(0.05)
        raise RuntimeError("timed out waiting in %s/%s" % (self.agent, self.scenario))


def write_files(run, mod, rels, out, keep, pairs):
    """Writes the kept files one by one, scrubbed; gives their paths in the fixture."""
    order = []
    for rel in rels:
        src = os.path.join(run.home, rel)
        if not os.path.isfile(src) or not getattr(mod, "keep_file", lambda _: True)(rel):
            continue
        if hasattr(mod, "settle"):
            mod.settle(src)
        data = open(src, "rb").read()
        data = scrub.replace_paths(data, pairs)
        if ".jsonl" in os.path.basename(rel):
            data = scrub.scrub_json_lines(data, keep)
        elif rel.endswith(".json"):
            data = scrub.scrub_json_text(data, keep)
        elif hasattr(mod, "scrub_other"):
            data = mod.scrub_other(rel, data, keep)
        rel_out = scrub.replace_paths(rel.encode(), pairs).decode()
        dest = os.path.join(out, "home", rel_out)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        with open(dest, "wb") as f:
            f.write(data)
        order.append("home/" + rel_out)
    return order


def write_fixture(run, mod, watch, recorded_at):
    out = os.path.join(FIXTURES, "%s-%s" % (run.agent, run.release), run.scenario)
    shutil.rmtree(out, ignore_errors=True)
    pairs = scrub.path_pairs([(run.home, "/home/user")])
    keep = set(run.texts) | run.server.texts
    keep |= {"mock reply %d" % e["k"] for e in run.server.served}
    if hasattr(mod, "write_home"):
        # An agent whose files refer to each other by content (databases, digests) writes them
        # out itself.
        written = mod.write_home(run, watch.order, os.path.join(out, "home"), keep, pairs)
        order = ["home/" + rel for rel in written]
    else:
        order = write_files(run, mod, watch.order, out, keep, pairs)
    requests = []
    for entry in run.server.served:
        row = {key: entry[key] for key in ("input", "cached", "output", "reasoning", "total")}
        row["kind"] = entry["kind"]
        requests.append(row)
    served = {
        "agent": mod.PROVIDER,
        "release": run.release,
        "recordedAt": recorded_at,
        "scenario": getattr(mod, "SCENARIO_NOTES", {}).get(run.scenario, ""),
        "requests": requests,
        "tokens": 0,
        "order": order,
    }
    if getattr(mod, "TOKENS_NOTE", None):
        served["note"] = mod.TOKENS_NOTE
    places.annotate(served, places.Pieces(out), mod)
    write_served(out, served)
    return served


def _json(value, indent=""):
    """JSON with one member per line, a place and a list of numbers on one line each."""
    inner = indent + "  "
    if isinstance(value, dict) and "file" not in value:
        members = ['%s%s: %s' % (inner, json.dumps(k), _json(v, inner)) for k, v in value.items()]
        return "{\n%s\n%s}" % (",\n".join(members), indent) if members else "{}"
    if isinstance(value, list) and any(isinstance(v, (dict, list)) for v in value):
        return "[\n%s\n%s]" % (",\n".join(inner + _json(v, inner) for v in value), indent)
    return json.dumps(value, ensure_ascii=False)


def write_served(folder, served):
    with open(os.path.join(folder, "served.json"), "w") as f:
        f.write(_json(served) + "\n")


def annotate(names):
    """Recomputes where each served usage stands in a recording's kept files, from the files
    alone: for the recordings named `<agent>-<release>[/<scenario>]`, or all."""
    folders = []
    for name in names or sorted(os.listdir(FIXTURES)):
        base = os.path.join(FIXTURES, name)
        if os.path.exists(os.path.join(base, "served.json")):
            folders.append(base)
        else:
            folders += sorted(os.path.join(base, s) for s in os.listdir(base)
                              if os.path.exists(os.path.join(base, s, "served.json")))
    for folder in folders:
        with open(os.path.join(folder, "served.json")) as f:
            served = json.load(f)
        places.annotate(served, places.Pieces(folder), agent_module(served["agent"]))
        write_served(folder, served)
        print("%s: %d requests, %d in files, %d counted, tokens %d" % (
            os.path.relpath(folder, FIXTURES), len(served["requests"]),
            sum(1 for r in served["requests"] if r["inFiles"]),
            sum(1 for r in served["requests"] if r["counted"]), served["tokens"]), flush=True)


def record(agent, release, scenarios):
    mod = agent_module(agent)
    server = modelserver.ModelServer()
    port = server.start()
    results = {}
    try:
        for scenario in scenarios or list(mod.SCENARIOS):
            server.reset()
            run = Run(agent, release, scenario, server, port)
            server.log_path = os.path.join(run.base, "requests.jsonl")
            recorded_at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
            mod.prepare(run)
            watch = FileWatch(run.home, mod.KEPT)
            try:
                mod.SCENARIOS[scenario](run)
            finally:
                watch.stop()
            served = write_fixture(run, mod, watch, recorded_at)
            results[scenario] = served
            print("%s %s %s: %d requests, %d in files, tokens %d" % (
                agent, release, scenario, len(served["requests"]),
                sum(1 for r in served["requests"] if r["inFiles"]), served["tokens"]),
                flush=True)
    finally:
        server.stop()
    return results


def in_namespace(argv):
    """Runs this script again inside a network namespace with only loopback, as root."""
    script = "ip link set lo up && exec \"$0\" \"$@\""
    os.execvp("unshare", ["unshare", "-n", "sh", "-c", script, sys.executable,
                          os.path.abspath(__file__)] + argv)


def main(argv):
    if argv[:1] == ["annotate"]:
        annotate(argv[1:])
        return 0
    if len(argv) < 3 or argv[0] not in ("install", "run"):
        print(__doc__)
        return 2
    command, agent, release = argv[0], argv[1], argv[2]
    mod = agent_module(agent)
    if command == "install":
        mod.install(release, prefix_of(agent, release))
        return 0
    if os.environ.get("RECORD_IN_NAMESPACE") != "1":
        os.environ["RECORD_IN_NAMESPACE"] = "1"
        in_namespace(argv)
    record(agent, release, argv[3:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
