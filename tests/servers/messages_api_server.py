"""A loopback stand-in for the provider's streamed Messages API.

Prints its port on the first line of standard output, then serves until it
is terminated (or, with --watch-stdin, until its standard input closes).
Every response closes its connection.

POST /v1/messages checks the request the way the assistant must send it
and answers 400 with a provider-style error document naming the first
fault: the headers x-api-key, anthropic-version "2023-06-01" and
content-type "application/json" in that order; a JSON body whose keys are
model, max_tokens (4096), stream (true, or absent for a single answer),
system, messages and optionally tools, in that order; when tools are sent,
the eight tool definitions by name and in order; messages of the roles
"user" and "assistant", the first a user's, none of whose contents is
empty (the provider joins consecutive messages of one role, but refuses
empty ones).
A request that passes gets the next scripted response.

Control endpoints (JSON in and out):

  POST /__script    {"responses": [...]} replaces the queue of responses
  GET  /__requests  {"requests": [{headers, body, problem}], "finished": N,
                     "queued": N}: every /v1/messages request received and
                     how many responses have been sent to their end
  POST /__release   lets every held response go on

A scripted response is an object with one of
  "text": the answer, streamed as "pieces" text deltas (default 1)
  "tools": [{"id", "name", "input"}], each a tool_use block whose input
           JSON arrives in two deltas; "text", when given, comes first
  "events": a list of event objects sent as they stand
  "raw": text sent as the body as it stands
and optionally
  "status" (default 200) and "body" (the text of a non-2xx answer),
  "chunk_bytes": the stream is written in pieces of that many bytes,
  "delay_ms": a pause before each write (default 2 with chunk_bytes),
  "hold_after": after that many writes the response waits for /__release,
  "repeat": the response is served that many times (default 1).
Events are separated by "\\n\\n", as the provider does.
"""
import json
import socket
import socketserver
import threading
import time

import serving

TOOL_NAMES = [
    "search_requests",
    "search_collections",
    "search_environments",
    "get_request_details",
    "get_collection_contents",
    "navigate_to_request",
    "navigate_to_collection",
    "search_request_bodies",
]

LOCK = threading.Lock()
QUEUE = []
REQUESTS = []
FINISHED = [0]
RELEASE = threading.Event()
STOP = threading.Event()


def send_head(sock, status, content_type, length=None):
    out = "HTTP/1.1 %d Scripted\r\nContent-Type: %s\r\n" % (status, content_type)
    if length is not None:
        out += "Content-Length: %d\r\n" % length
    sock.sendall((out + "Connection: close\r\n\r\n").encode("latin-1"))


def respond_json(sock, status, value):
    body = json.dumps(value).encode("utf-8")
    send_head(sock, status, "application/json", len(body))
    sock.sendall(body)


def provider_error(message):
    return {"type": "error", "error": {"type": "invalid_request_error", "message": "fake: " + message}}


def check(headers, body):
    """The first fault of a /v1/messages request, or None."""
    ours = [(n.lower(), v) for n, v in headers if n.lower() in ("x-api-key", "anthropic-version", "content-type")]
    names = [n for n, _ in ours]
    if names != ["x-api-key", "anthropic-version", "content-type"]:
        return "headers x-api-key, anthropic-version, content-type expected in this order, got %r" % names
    values = dict(ours)
    if values["anthropic-version"] != "2023-06-01":
        return "anthropic-version %r" % values["anthropic-version"]
    if values["content-type"] != "application/json":
        return "content-type %r" % values["content-type"]
    try:
        pairs = json.loads(body.decode("utf-8"), object_pairs_hook=lambda p: p)
        parsed = json.loads(body.decode("utf-8"))
    except ValueError as e:
        return "body is not JSON: %s" % e
    if not isinstance(parsed, dict):
        return "body is not an object"
    keys = [k for k, _ in pairs]
    streaming = "stream" in parsed
    want = ["model", "max_tokens"] + (["stream"] if streaming else []) + ["system", "messages"]
    if keys not in (want, want + ["tools"]):
        return "body keys %r" % keys
    if parsed["max_tokens"] != 4096:
        return "max_tokens %r" % parsed["max_tokens"]
    if streaming and parsed["stream"] is not True:
        return "stream %r" % parsed["stream"]
    if not isinstance(parsed["model"], str) or not parsed["model"]:
        return "model %r" % parsed["model"]
    if not isinstance(parsed["system"], str):
        return "system is not text"
    tools = parsed.get("tools")
    if tools is not None:
        if [t.get("name") for t in tools] != TOOL_NAMES:
            return "tools %r" % [t.get("name") for t in tools]
        for t in tools:
            if list(t.keys()) != ["name", "description", "input_schema"] or t["input_schema"].get("type") != "object":
                return "tool definition %r" % t
    messages = parsed["messages"]
    if not isinstance(messages, list) or not messages:
        return "messages must be a non-empty list"
    for i, m in enumerate(messages):
        if m.get("role") not in ("user", "assistant") or (i == 0 and m.get("role") != "user"):
            return "messages.%d: roles are user and assistant, and the first is user" % i
        content = m.get("content")
        if content == "" or content == []:
            return "messages.%d: content must be non-empty" % i
        if isinstance(content, list):
            for block in content:
                if block.get("type") == "text" and block.get("text") == "":
                    return "messages.%d: text content blocks must be non-empty" % i
    return None


def event(value):
    return "event: %s\ndata: %s\n\n" % (value["type"], json.dumps(value, ensure_ascii=False, separators=(",", ":")))


def events_of(spec):
    if "events" in spec:
        return spec["events"]
    out = [{"type": "message_start", "message": {"id": "msg_fake", "type": "message", "role": "assistant",
                                                  "content": [], "stop_reason": None}}]
    index = 0
    text = spec.get("text")
    if text is not None and (text != "" or "tools" not in spec):
        out.append({"type": "content_block_start", "index": index, "content_block": {"type": "text", "text": ""}})
        out.append({"type": "ping"})
        pieces = max(1, int(spec.get("pieces", 1)))
        step = max(1, -(-len(text) // pieces))
        for start in range(0, len(text), step):
            out.append({"type": "content_block_delta", "index": index,
                        "delta": {"type": "text_delta", "text": text[start:start + step]}})
        out.append({"type": "content_block_stop", "index": index})
        index += 1
    for call in spec.get("tools", []):
        out.append({"type": "content_block_start", "index": index,
                    "content_block": {"type": "tool_use", "id": call["id"], "name": call["name"], "input": {}}})
        whole = json.dumps(call.get("input", {}))
        half = len(whole) // 2
        for part in (whole[:half], whole[half:]):
            out.append({"type": "content_block_delta", "index": index,
                        "delta": {"type": "input_json_delta", "partial_json": part}})
        out.append({"type": "content_block_stop", "index": index})
        index += 1
    stop = "tool_use" if spec.get("tools") else "end_turn"
    out.append({"type": "message_delta", "delta": {"stop_reason": stop}, "usage": {"output_tokens": 1}})
    out.append({"type": "message_stop"})
    return out


def stream(sock, spec):
    status = int(spec.get("status", 200))
    if status < 200 or status > 299:
        body = spec.get("body", json.dumps(provider_error("scripted failure")))
        data = body.encode("utf-8")
        send_head(sock, status, "application/json", len(data))
        sock.sendall(data)
        return
    text = spec["raw"] if "raw" in spec else "".join(event(e) for e in events_of(spec))
    data = text.encode("utf-8")
    send_head(sock, status, "text/event-stream")
    size = int(spec.get("chunk_bytes", 0))
    if size > 0:
        writes = [data[i:i + size] for i in range(0, len(data), size)]
    else:
        writes = [event(e).encode("utf-8") for e in events_of(spec)] if "raw" not in spec else [data]
    delay = float(spec.get("delay_ms", 2 if size > 0 else 0)) / 1000.0
    hold_after = spec.get("hold_after")
    for n, part in enumerate(writes):
        if hold_after is not None and n == int(hold_after):
            RELEASE.wait()
        if delay:
            time.sleep(delay)
        sock.sendall(part)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        request = serving.read_request(sock)
        if request is None:
            return
        method, target, headers, body = request
        path = target.split("?", 1)[0]
        try:
            if path == "/__script" and method == "POST":
                responses = json.loads(body.decode("utf-8"))["responses"]
                with LOCK:
                    QUEUE[:] = [dict(r) for r in responses]
                    RELEASE.clear()
                respond_json(sock, 200, {"queued": len(responses)})
            elif path == "/__requests":
                with LOCK:
                    respond_json(sock, 200, {"requests": list(REQUESTS), "finished": FINISHED[0],
                                             "queued": len(QUEUE)})
            elif path == "/__release" and method == "POST":
                RELEASE.set()
                respond_json(sock, 200, {})
            elif path == "/v1/messages" and method == "POST":
                self.messages(sock, headers, body)
            else:
                respond_json(sock, 404, provider_error("no route %s %s" % (method, path)))
        except (BrokenPipeError, ConnectionResetError):
            pass

    def messages(self, sock, headers, body):
        problem = check(headers, body)
        with LOCK:
            REQUESTS.append({"headers": headers, "body": body.decode("utf-8", "replace"), "problem": problem})
            spec = None
            if problem is None and QUEUE:
                spec = QUEUE[0]
                left = int(spec.get("repeat", 1)) - 1
                if left > 0:
                    QUEUE[0] = dict(spec, repeat=left)
                else:
                    QUEUE.pop(0)
        if problem is not None:
            respond_json(sock, 400, provider_error(problem))
        elif spec is None:
            respond_json(sock, 500, provider_error("no scripted response left"))
        else:
            stream(sock, spec)
        with LOCK:
            FINISHED[0] += 1


def main():
    serving.serve_tcp(Handler, on_end=(STOP, RELEASE))


if __name__ == "__main__":
    main()
