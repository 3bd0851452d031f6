"""A small model server on loopback that the agents are pointed at while they are recorded.

It speaks the three wire formats the agents use: the OpenAI Responses API, OpenAI chat
completions and the Anthropic Messages API, each streamed (server-sent events) or not. The k-th
generating request of a recording (counted from 1) is answered with a known usage:

    input 5000+k (of it cached 100*k), output 10+k (of it reasoning k), total 5010+2k

and is listed in `served`, so that what the agent wrote down can be compared with what it was
given. Requests that generate nothing (model lists, token counts) are logged, not counted.

A turn asks for tool calls when the recorder has armed a plan (`arm`): a list of calls that the
server makes one after another, each after the agent has sent back the previous call's output,
before it answers with text. A plan is taken by the first request whose newest user text holds
the plan's marker, so a subagent started by one of the calls (whose prompt lacks the marker) is
answered with plain text.
"""

import http.server
import json
import re
import socketserver
import threading
import time


def usage_of(k):
    return {"input": 5000 + k, "cached": 100 * k, "output": 10 + k, "reasoning": k,
            "total": 5010 + 2 * k}


class Plan:
    """Tool calls for one turn. `calls` items: (tool chooser, arguments maker)."""

    def __init__(self, marker, calls):
        self.marker = marker
        self.calls = calls
        self.taken = False


def choose_tool(tools, names):
    """The first of `names` that the request offers, else None."""
    offered = set(tools)
    for name in names:
        if name in offered:
            return name
    return None


class ModelServer:
    def __init__(self, log_path=None):
        self.lock = threading.Lock()
        self.k = 0
        self.served = []
        self.plans = []
        self.calls = {}  # call id -> (plan, step)
        self.texts = set()  # what the server wrote: the recordings keep these whole
        self.log_path = log_path
        self.summary_text = "mock summary"
        self.httpd = None

    # -- recording control -------------------------------------------------------------------

    def reset(self):
        with self.lock:
            self.k = 0
            self.served = []
            self.plans = []
            self.calls = {}
            self.texts = set()

    def arm(self, marker, calls):
        with self.lock:
            self.plans.append(Plan(marker, calls))

    def start(self, port=0):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server._log("GET", self.path, dict(self.headers), None)
                if self.path.rstrip("/").endswith("/models"):
                    body = {"object": "list", "data": [
                        {"id": "mock-model", "object": "model", "created": 0, "owned_by": "mock"}],
                        "models": []}
                    self._send_json(200, body)
                else:
                    self._send_json(404, {"error": {"message": "not found"}})

            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                    raw = self._read_chunked()
                if self.headers.get("Content-Encoding", "") == "zstd":
                    import zstandard  # only when an agent compresses its requests
                    raw = zstandard.ZstdDecompressor().decompressobj().decompress(raw)
                try:
                    req = json.loads(raw or b"{}")
                except ValueError:
                    req = {"_raw": raw.decode("utf-8", "replace")}
                server._log("POST", self.path, dict(self.headers), req)
                path = self.path.split("?")[0].rstrip("/")
                if path.endswith("/count_tokens"):
                    self._send_json(200, {"input_tokens": 1000})
                elif path.endswith("/responses/compact"):
                    server._responses_compact(self, req)
                elif path.endswith("/responses"):
                    server._responses(self, req)
                elif path.endswith("/chat/completions"):
                    server._chat(self, req)
                elif path.endswith("/messages"):
                    server._anthropic(self, req)
                else:
                    self._send_json(404, {"error": {"message": "not found"}})

            def _read_chunked(self):
                data = b""
                while True:
                    size = int(self.rfile.readline().strip(), 16)
                    if size == 0:
                        self.rfile.readline()
                        return data
                    data += self.rfile.read(size)
                    self.rfile.readline()

            def _send_json(self, status, body, headers=()):
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                for key, value in headers:
                    self.send_header(key, value)
                self.end_headers()
                self.wfile.write(data)

            def _send_events(self, events, headers=()):
                """events: list of (event name or None, JSON body or raw text)."""
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-cache")
                self.send_header("Transfer-Encoding", "chunked")
                for key, value in headers:
                    self.send_header(key, value)
                self.end_headers()
                for name, body in events:
                    text = body if isinstance(body, str) else json.dumps(body)
                    chunk = (f"event: {name}\n" if name else "") + f"data: {text}\n\n"
                    data = chunk.encode()
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.httpd = Server(("127.0.0.1", port), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self.httpd.server_address[1]

    def stop(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()

    # -- bookkeeping -------------------------------------------------------------------------

    def _log(self, method, path, headers, body):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a") as out:
            out.write(json.dumps({"at": time.time(), "method": method, "path": path,
                                  "headers": headers, "body": body}) + "\n")

    def _next(self, api, kind):
        with self.lock:
            self.k += 1
            k = self.k
            entry = dict(usage_of(k))
            entry.update({"k": k, "api": api, "kind": kind})
            self.served.append(entry)
            return k

    def _decide(self, last_user_text, last_call_id, tools, last_output=""):
        """("call", name, args, (plan, step)) or ("text", None, None, None)."""
        with self.lock:
            if last_call_id is not None:
                owner = self.calls.get(last_call_id)
                if owner is None:
                    return ("text", None, None, None)
                plan, step = owner
                if step + 1 < len(plan.calls):
                    return self._call(plan, step + 1, tools, last_output)
                return ("text", None, None, None)
            # A request that offers no tools (a title, a summary) never takes a plan.
            if last_user_text is not None and tools:
                for plan in self.plans:
                    if not plan.taken and plan.marker in last_user_text:
                        plan.taken = True
                        return self._call(plan, 0, tools, last_output)
            return ("text", None, None, None)

    def _call(self, plan, step, tools, last_output):
        chooser, args = plan.calls[step]
        name = chooser(tools) if callable(chooser) else chooser
        made = args(tools, name, last_output) if callable(args) else args
        self.texts.add(json.dumps(made))
        self.texts.update(v for v in made.values() if isinstance(v, str))
        return ("call", name, made, (plan, step))

    def _bind(self, call_id, owner):
        with self.lock:
            self.calls[call_id] = owner

    @staticmethod
    def _text_of(content):
        if isinstance(content, str):
            return content
        if isinstance(content, list):
            parts = []
            for part in content:
                if isinstance(part, dict):
                    if isinstance(part.get("text"), str):
                        parts.append(part["text"])
                elif isinstance(part, str):
                    parts.append(part)
            return "\n".join(parts)
        return ""

    # -- OpenAI Responses --------------------------------------------------------------------

    def _responses(self, handler, req):
        items = req.get("input") if isinstance(req.get("input"), list) else []
        if isinstance(req.get("input"), str):
            items = [{"type": "message", "role": "user", "content": req["input"]}]
        tools = []
        for t in req.get("tools") or []:
            if not isinstance(t, dict):
                continue
            if t.get("type") == "namespace":
                tools += [t["name"] + "/" + sub.get("name", "") for sub in t.get("tools") or []]
            else:
                tools.append(t.get("name") or (t.get("function") or {}).get("name"))
        last_user, last_call, last_output = None, None, ""
        if items and items[-1].get("type") == "compaction_trigger":
            # A remote compaction asked through the Responses endpoint itself: its answer is
            # one compaction item.
            self._compaction_response(handler, req)
            return
        if items:
            last = items[-1]
            if last.get("type") in ("function_call_output", "custom_tool_call_output"):
                last_call = last.get("call_id")
                last_output = last.get("output") if isinstance(last.get("output"), str) \
                    else self._text_of(last.get("output"))
            elif last.get("role") == "user":
                last_user = self._text_of(last.get("content"))
        decision = self._decide(last_user, last_call, tools, last_output)
        k = self._next("responses", decision[0])
        u = usage_of(k)
        usage = {"input_tokens": u["input"], "input_tokens_details": {"cached_tokens": u["cached"]},
                 "output_tokens": u["output"],
                 "output_tokens_details": {"reasoning_tokens": u["reasoning"]},
                 "total_tokens": u["total"]}
        rid = "resp_mock_%04d" % k
        if decision[0] == "call":
            call_id = "call_mock_%04d" % k
            self._bind(call_id, decision[3])
            namespace, _, name = decision[1].rpartition("/")
            item = {"type": "function_call", "id": "fc_mock_%04d" % k, "status": "completed",
                    "call_id": call_id, "name": name, "arguments": json.dumps(decision[2])}
            if namespace:
                item["namespace"] = namespace
        else:
            item = {"type": "message", "id": "msg_mock_%04d" % k, "status": "completed",
                    "role": "assistant",
                    "content": [{"type": "output_text", "text": "mock reply %d" % k,
                                 "annotations": []}]}
        response = {"id": rid, "object": "response", "created_at": int(time.time()),
                    "status": "completed", "model": req.get("model", "mock-model"),
                    "output": [item], "usage": usage}
        if not req.get("stream"):
            handler._send_json(200, response)
            return
        started = dict(response, status="in_progress", output=[], usage=None)
        events = [("response.created", {"type": "response.created", "response": started}),
                  ("response.in_progress", {"type": "response.in_progress", "response": started})]
        if item["type"] == "message":
            events.append(("response.output_item.added", {
                "type": "response.output_item.added", "output_index": 0,
                "item": dict(item, status="in_progress", content=[])}))
            events.append(("response.content_part.added", {
                "type": "response.content_part.added", "item_id": item["id"], "output_index": 0,
                "content_index": 0, "part": {"type": "output_text", "text": "", "annotations": []}}))
            events.append(("response.output_text.delta", {
                "type": "response.output_text.delta", "item_id": item["id"], "output_index": 0,
                "content_index": 0, "delta": item["content"][0]["text"]}))
            events.append(("response.output_text.done", {
                "type": "response.output_text.done", "item_id": item["id"], "output_index": 0,
                "content_index": 0, "text": item["content"][0]["text"]}))
            events.append(("response.content_part.done", {
                "type": "response.content_part.done", "item_id": item["id"], "output_index": 0,
                "content_index": 0, "part": item["content"][0]}))
        else:
            events.append(("response.output_item.added", {
                "type": "response.output_item.added", "output_index": 0,
                "item": dict(item, status="in_progress", arguments="")}))
            events.append(("response.function_call_arguments.delta", {
                "type": "response.function_call_arguments.delta", "item_id": item["id"],
                "output_index": 0, "delta": item["arguments"]}))
            events.append(("response.function_call_arguments.done", {
                "type": "response.function_call_arguments.done", "item_id": item["id"],
                "output_index": 0, "arguments": item["arguments"]}))
        events.append(("response.output_item.done", {
            "type": "response.output_item.done", "output_index": 0, "item": item}))
        events.append(("response.completed", {"type": "response.completed", "response": response}))
        handler._send_events(events)

    def _compaction_response(self, handler, req):
        k = self._next("responses", "compact")
        u = usage_of(k)
        item = {"type": "compaction", "id": "cmp_mock_%04d" % k,
                "encrypted_content": "mock-compaction-%d" % k}
        response = {"id": "resp_mock_%04d" % k, "object": "response",
                    "created_at": int(time.time()), "status": "completed",
                    "model": req.get("model", "mock-model"), "output": [item],
                    "usage": {"input_tokens": u["input"],
                              "input_tokens_details": {"cached_tokens": u["cached"]},
                              "output_tokens": u["output"],
                              "output_tokens_details": {"reasoning_tokens": u["reasoning"]},
                              "total_tokens": u["total"]}}
        if not req.get("stream"):
            handler._send_json(200, response)
            return
        started = dict(response, status="in_progress", output=[], usage=None)
        handler._send_events([
            ("response.created", {"type": "response.created", "response": started}),
            ("response.in_progress", {"type": "response.in_progress", "response": started}),
            ("response.output_item.added", {"type": "response.output_item.added",
                                            "output_index": 0, "item": item}),
            ("response.output_item.done", {"type": "response.output_item.done",
                                           "output_index": 0, "item": item}),
            ("response.completed", {"type": "response.completed", "response": response})])

    def _responses_compact(self, handler, req):
        k = self._next("responses/compact", "compact")
        u = usage_of(k)
        handler._send_json(200, {
            "output": [{"type": "compaction", "encrypted_content": "mock-compaction-%d" % k}],
            "usage": {"input_tokens": u["input"],
                      "input_tokens_details": {"cached_tokens": u["cached"]},
                      "output_tokens": u["output"],
                      "output_tokens_details": {"reasoning_tokens": u["reasoning"]},
                      "total_tokens": u["total"]}})

    # -- OpenAI chat completions -------------------------------------------------------------

    def _chat(self, handler, req):
        messages = req.get("messages") or []
        tools = [(t.get("function") or {}).get("name") or t.get("name")
                 for t in req.get("tools") or [] if isinstance(t, dict)]
        last_user, last_call, last_output = None, None, ""
        if messages:
            last = messages[-1]
            if last.get("role") == "tool":
                last_call = last.get("tool_call_id")
                last_output = self._text_of(last.get("content"))
            elif last.get("role") == "user":
                # Some agents send their own context as a user message after the user's.
                trailing = []
                for message in reversed(messages):
                    if message.get("role") != "user":
                        break
                    trailing.append(self._text_of(message.get("content")))
                last_user = "\n".join(reversed(trailing))
        decision = self._decide(last_user, last_call, tools, last_output)
        k = self._next("chat/completions", decision[0])
        u = usage_of(k)
        usage = {"prompt_tokens": u["input"], "completion_tokens": u["output"],
                 "total_tokens": u["total"],
                 "prompt_tokens_details": {"cached_tokens": u["cached"]},
                 "completion_tokens_details": {"reasoning_tokens": u["reasoning"]}}
        cid = "chatcmpl-mock-%04d" % k
        model = req.get("model", "mock-model")
        if decision[0] == "call":
            call_id = "call_mock_%04d" % k
            self._bind(call_id, decision[3])
            message = {"role": "assistant", "content": None, "tool_calls": [{
                "id": call_id, "type": "function",
                "function": {"name": decision[1], "arguments": json.dumps(decision[2])}}]}
            finish = "tool_calls"
        else:
            message = {"role": "assistant", "content": "mock reply %d" % k}
            finish = "stop"
        base = {"id": cid, "object": "chat.completion.chunk", "created": int(time.time()),
                "model": model}
        if not req.get("stream"):
            handler._send_json(200, dict(base, object="chat.completion", choices=[
                {"index": 0, "message": message, "finish_reason": finish}], usage=usage))
            return
        events = [(None, dict(base, choices=[{"index": 0, "delta": {"role": "assistant",
                                                                     "content": ""},
                                              "finish_reason": None}]))]
        if finish == "tool_calls":
            call = message["tool_calls"][0]
            events.append((None, dict(base, choices=[{"index": 0, "delta": {"tool_calls": [
                {"index": 0, "id": call["id"], "type": "function",
                 "function": {"name": call["function"]["name"], "arguments": ""}}]},
                "finish_reason": None}])))
            events.append((None, dict(base, choices=[{"index": 0, "delta": {"tool_calls": [
                {"index": 0, "function": {"arguments": call["function"]["arguments"]}}]},
                "finish_reason": None}])))
        else:
            events.append((None, dict(base, choices=[{"index": 0, "delta": {
                "content": message["content"]}, "finish_reason": None}])))
        if (req.get("stream_options") or {}).get("include_usage"):
            events.append((None, dict(base, choices=[{"index": 0, "delta": {},
                                                      "finish_reason": finish}])))
            events.append((None, dict(base, choices=[], usage=usage)))
        else:
            events.append((None, dict(base, choices=[{"index": 0, "delta": {},
                                                      "finish_reason": finish}], usage=usage)))
        events.append((None, "[DONE]"))
        handler._send_events(events)

    # -- Anthropic Messages ------------------------------------------------------------------

    def _anthropic(self, handler, req):
        messages = req.get("messages") or []
        tools = [t.get("name") for t in req.get("tools") or [] if isinstance(t, dict)]
        last_user, last_call, last_output = None, None, ""
        # Newer clients send their reminders as "system" entries after the user's message.
        turns = [m for m in messages if isinstance(m, dict) and m.get("role") != "system"]
        if turns and turns[-1].get("role") == "user":
            content = turns[-1].get("content")
            results = [p for p in content if isinstance(p, dict)
                       and p.get("type") == "tool_result"] if isinstance(content, list) else []
            if results:
                last_call = results[-1].get("tool_use_id")
                last_output = self._text_of(results[-1].get("content"))
            else:
                last_user = self._text_of(content)
        decision = self._decide(last_user, last_call, tools, last_output)
        k = self._next("messages", decision[0])
        u = usage_of(k)
        # Anthropic counts cache reads apart from input_tokens.
        usage = {"input_tokens": u["input"] - u["cached"], "cache_creation_input_tokens": 0,
                 "cache_read_input_tokens": u["cached"], "output_tokens": u["output"]}
        mid = "msg_mock_%04d" % k
        if decision[0] == "call":
            call_id = "toolu_mock_%04d" % k
            self._bind(call_id, decision[3])
            block = {"type": "tool_use", "id": call_id, "name": decision[1],
                     "input": decision[2]}
            stop = "tool_use"
        else:
            block = {"type": "text", "text": "mock reply %d" % k}
            stop = "end_turn"
        message = {"id": mid, "type": "message", "role": "assistant",
                   "model": req.get("model", "mock-model"), "content": [block],
                   "stop_reason": stop, "stop_sequence": None, "usage": usage}
        headers = [("request-id", "req_mock_%04d" % k)]
        if not req.get("stream"):
            handler._send_json(200, message, headers)
            return
        start_usage = dict(usage, output_tokens=1)
        events = [("message_start", {"type": "message_start", "message": dict(
            message, content=[], stop_reason=None, usage=start_usage)})]
        if block["type"] == "text":
            events.append(("content_block_start", {"type": "content_block_start", "index": 0,
                                                   "content_block": {"type": "text", "text": ""}}))
            events.append(("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                   "delta": {"type": "text_delta",
                                                             "text": block["text"]}}))
        else:
            events.append(("content_block_start", {"type": "content_block_start", "index": 0,
                                                   "content_block": dict(block, input={})}))
            events.append(("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                   "delta": {"type": "input_json_delta",
                                                             "partial_json": json.dumps(
                                                                 block["input"])}}))
        events.append(("content_block_stop", {"type": "content_block_stop", "index": 0}))
        events.append(("message_delta", {"type": "message_delta",
                                         "delta": {"stop_reason": stop, "stop_sequence": None},
                                         "usage": usage}))
        events.append(("message_stop", {"type": "message_stop"}))
        handler._send_events(events, headers)
