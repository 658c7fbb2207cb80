"""A loopback sync server that misbehaves on request.

    python3 tests/sync/fault_server.py [--user EMAIL:PASSWORD[:NAME]]... [--seed N]

Prints its port on the first line of standard output and serves on
127.0.0.1 until its standard input closes. It speaks the client's wire
API (sign-in, sign-up, /api/auth/me, /api/sync/push, /api/sync/pull: a pull
answers the operations the server received at or after `since`, on its own
clock, in the order received, exactly as pushed) and exposes the answers'
Date header to the page, as a server that lets the client learn its clock
does.

Faults, set through test routes (JSON bodies):

  POST /_fault {path, kind, count?, ...}
       the next `count` (default 1) requests to `path` misbehave, each kind
       on its own queue entry, in order:
         status   answer `status` (default 500) with `body` (JSON, or a text
                  answered as HTML)
         html     answer 200 with an HTML page
         cut      send the real answer's headers and half its body, then
                  close the connection
         stall    send the headers and `bytes` (default 1 MiB) of the real
                  answer (padded with blanks inside it when it is shorter),
                  then nothing until the client gives up
         slow     wait `ms` before answering
         drop     (push only) answer success without keeping the operations
  POST /_behave {clock_skew_ms?, reversed?, duplicated?, pull_delay_ms?, hide_date?}
       standing behaviours (null turns one off): the server's clock runs
       clock_skew_ms ahead of the machine's (receive stamps, `since` and the
       Date header all use it); pulls answer newest first, or every
       operation twice; a pull waits after choosing its operations; the
       answers carry no Date header
  POST /_chaos {rate, seed?, kinds?}
       from now on each push or pull misbehaves with probability `rate`
       (0 turns it off), with a kind drawn from `kinds` (default: status,
       html, cut, stall, slow, duplicated, reversed)
  POST /_quiet      ends every fault, behaviour and chaos
  GET  /_ops?email=E  -> {operations} kept for E, each with "receivedAt"
  GET  /_stats      -> {requests: [{path, status, bytes}]} what was answered
  POST /_stats/clear
  POST /_reset      drops the operations and the faults (accounts stay)
"""
import datetime
import email.utils
import http.server
import json
import random
import socketserver
import sys
import threading
import time
import urllib.parse
import uuid

LOCK = threading.RLock()
USERS = {}  # email -> {id, email, name, password}
TOKENS = {}  # token -> email
OPERATIONS = {}  # email -> [(received_ms, op)]
FAULTS = {}  # path -> [fault, ...]
BEHAVIOUR = {}
CHAOS = {"rate": 0.0, "kinds": None, "rng": random.Random(0)}
STATS = []
LAST_STAMP = [0]
STALLED = []  # sockets held open by a stall, closed when faults end

CHAOS_KINDS = ("status", "html", "cut", "stall", "slow", "duplicated", "reversed")
HTML = "<!doctype html><html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>"


def clock_ms():
    return int(time.time() * 1000) + int(BEHAVIOUR.get("clock_skew_ms") or 0)


def stamp_ms():
    with LOCK:
        stamp = max(clock_ms(), LAST_STAMP[0] + 1)
        LAST_STAMP[0] = stamp
        return stamp


def parse_since(text):
    value = text.strip()
    if value[-1:] in ("Z", "z"):
        value = value[:-1] + "+00:00"
    moment = datetime.datetime.fromisoformat(value)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return int(moment.timestamp() * 1000)


def add_user(address, password, name):
    USERS[address] = {"id": str(uuid.uuid4()), "email": address, "name": name, "password": password}
    OPERATIONS.setdefault(address, [])


def public(user):
    return {"id": user["id"], "email": user["email"], "name": user["name"]}


def next_fault(path):
    with LOCK:
        queue = FAULTS.get(path)
        if queue:
            fault = queue[0]
            fault["count"] = fault.get("count", 1) - 1
            if fault["count"] <= 0:
                queue.pop(0)
            return fault
        if path in ("/api/sync/push", "/api/sync/pull") and CHAOS["rate"] > 0:
            rng = CHAOS["rng"]
            if rng.random() < CHAOS["rate"]:
                kinds = CHAOS["kinds"] or CHAOS_KINDS
                kind = rng.choice(kinds)
                if kind in ("duplicated", "reversed") and path != "/api/sync/pull":
                    kind = "status"
                return {"kind": kind, "status": rng.choice((500, 502, 503)), "ms": rng.randint(50, 800),
                        "bytes": rng.choice((10, 4096, 1 << 20))}
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def headers_out(self, status, length, content_type="application/json"):
        self.send_response(status)
        origin = self.headers.get("Origin")
        self.send_header("Access-Control-Allow-Origin", origin or "*")
        self.send_header("Vary", "Origin")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "Authorization, Content-Type")
        self.send_header("Access-Control-Expose-Headers", "Date")
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def send_response(self, code, message=None):
        self.send_response_only(code, message)
        self.send_header("Server", self.version_string())
        if not BEHAVIOUR.get("hide_date"):
            self.send_header("Date", self.date_time_string())

    def date_time_string(self, timestamp=None):
        # The Date header reads the server's clock, skew included.
        return email.utils.formatdate(clock_ms() / 1000.0, usegmt=True)

    def record(self, status, size):
        with LOCK:
            STATS.append({"path": urllib.parse.urlsplit(self.path).path, "status": status, "bytes": size,
                          "received": int(self.headers.get("Content-Length") or 0)})

    def answer(self, status, value, fault=None):
        body = (value if isinstance(value, str) else json.dumps(value)).encode("utf-8")
        kind = fault and fault.get("kind")
        content_type = "text/html" if isinstance(value, str) else "application/json"
        if kind == "cut":
            self.headers_out(status, len(body), content_type)
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.record(status, len(body) // 2)
            return
        if kind == "stall":
            wanted = int(fault.get("bytes") or (1 << 20))
            if len(body) <= wanted and body[-1:] == b"}":
                body = body[:-1] + b" " * (wanted - len(body) + 1) + b"}"
            self.headers_out(status, len(body), content_type)
            self.wfile.write(body[:wanted])
            self.wfile.flush()
            self.record(status, wanted)
            # Nothing more until the client gives up or the faults end.
            with LOCK:
                STALLED.append(self.connection)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            self.close_connection = True
            return
        self.headers_out(status, len(body), content_type)
        self.wfile.write(body)
        self.record(status, len(body))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        return json.loads(raw.decode("utf-8")) if raw else {}

    def user(self):
        auth = self.headers.get("Authorization") or ""
        with LOCK:
            return TOKENS.get(auth[7:]) if auth.startswith("Bearer ") else None

    def do_OPTIONS(self):
        self.headers_out(204, 0)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/api/auth/me":
            address = self.user()
            if not address:
                return self.answer(401, {"error": "Unauthorized"})
            return self.answer(200, {"user": public(USERS[address])})
        if url.path == "/_ops":
            with LOCK:
                ops = [dict(op, receivedAt=at) for at, op in OPERATIONS.get((query.get("email") or [""])[0], [])]
            return self.answer(200, {"operations": ops})
        if url.path == "/_stats":
            with LOCK:
                return self.answer(200, {"requests": list(STATS)})
        self.answer(404, {"error": "Not found"})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        try:
            body = self.read_body()
        except (ValueError, UnicodeDecodeError):
            return self.answer(400, {"error": "Invalid JSON"})
        route = {
            "/api/auth/signin": self.signin, "/api/auth/signup": self.signup,
            "/api/sync/push": self.push, "/api/sync/pull": self.pull,
            "/_fault": self.fault, "/_behave": self.behave, "/_chaos": self.chaos,
            "/_quiet": self.quiet, "/_reset": self.reset, "/_stats/clear": self.clear_stats,
        }.get(url.path)
        if route is None:
            return self.answer(404, {"error": "Not found"})
        fault = next_fault(url.path) if url.path.startswith("/api/") else None
        kind = fault and fault["kind"]
        if kind == "slow":
            time.sleep(fault.get("ms", 500) / 1000)
        elif kind == "status":
            status = fault.get("status", 500)
            return self.answer(status, fault.get("body", {"error": "Injected failure %d" % status}))
        elif kind == "html":
            return self.answer(200, HTML)
        route(body if isinstance(body, dict) else {}, fault)

    # ---- the wire API ----

    def signin(self, body, fault):
        with LOCK:
            user = USERS.get(body.get("email"))
            if not user or user["password"] != body.get("password"):
                return self.answer(401, {"error": "Invalid email or password"})
            token = uuid.uuid4().hex
            TOKENS[token] = user["email"]
        self.answer(200, {"token": token, "user": public(user)}, fault)

    def signup(self, body, fault):
        address, password, name = body.get("email"), body.get("password"), body.get("name")
        if not isinstance(address, str) or not isinstance(password, str) or not isinstance(name, str):
            return self.answer(400, {"error": "Email, password and name are required"})
        with LOCK:
            if address in USERS:
                return self.answer(409, {"error": "An account with this email already exists"})
            add_user(address, password, name)
            token = uuid.uuid4().hex
            TOKENS[token] = address
        self.answer(200, {"token": token, "user": public(USERS[address])}, fault)

    def push(self, body, fault):
        address = self.user()
        if not address:
            return self.answer(401, {"error": "Unauthorized"})
        ops = body.get("operations")
        if not isinstance(ops, list):
            return self.answer(400, {"error": "operations must be an array"})
        errors = []
        kept = []
        for i, op in enumerate(ops):
            if not isinstance(op, dict) or not all(isinstance(op.get(k), str)
                                                   for k in ("entityType", "entityId", "action", "timestamp")):
                errors.append("operation %d is malformed" % i)
            else:
                kept.append(op)
        if not (fault and fault["kind"] == "drop"):
            stamp = stamp_ms()
            with LOCK:
                OPERATIONS.setdefault(address, []).extend((stamp, op) for op in kept)
        self.answer(200, {"appliedCount": len(kept), "errors": errors}, fault)

    def pull(self, body, fault):
        address = self.user()
        if not address:
            return self.answer(401, {"error": "Unauthorized"})
        since = body.get("since")
        try:
            threshold = None if since is None else parse_since(since)
        except (TypeError, ValueError, IndexError):
            return self.answer(400, {"error": "since must be an ISO 8601 time"})
        with LOCK:
            ops = [op for at, op in OPERATIONS.get(address, []) if threshold is None or at >= threshold]
        kind = fault and fault["kind"]
        if BEHAVIOUR.get("reversed") or kind == "reversed":
            ops.reverse()
        if BEHAVIOUR.get("duplicated") or kind == "duplicated":
            ops = [op for op in ops for _ in (0, 1)]
        delay = BEHAVIOUR.get("pull_delay_ms")
        if delay:
            time.sleep(min(float(delay), 30000) / 1000)
        self.answer(200, {"operations": ops}, fault)

    # ---- test routes ----

    def fault(self, body, _):
        path = body.get("path")
        if not isinstance(path, str) or body.get("kind") not in ("status", "html", "cut", "stall", "slow", "drop"):
            return self.answer(400, {"error": "path and a known kind are required"})
        with LOCK:
            FAULTS.setdefault(path, []).append(dict(body))
        self.answer(200, {})

    def behave(self, body, _):
        with LOCK:
            for name, value in body.items():
                if value is None:
                    BEHAVIOUR.pop(name, None)
                else:
                    BEHAVIOUR[name] = value
        self.answer(200, {})

    def chaos(self, body, _):
        with LOCK:
            CHAOS["rate"] = float(body.get("rate") or 0)
            CHAOS["kinds"] = body.get("kinds")
            if "seed" in body:
                CHAOS["rng"] = random.Random(body["seed"])
        self.answer(200, {})

    def quiet(self, body, _):
        with LOCK:
            FAULTS.clear()
            BEHAVIOUR.clear()
            CHAOS["rate"] = 0.0
            stalled = list(STALLED)
            del STALLED[:]
        for conn in stalled:
            try:
                conn.shutdown(2)
            except OSError:
                pass
        self.answer(200, {})

    def reset(self, body, _):
        with LOCK:
            for address in OPERATIONS:
                OPERATIONS[address] = []
            LAST_STAMP[0] = 0
            FAULTS.clear()
            BEHAVIOUR.clear()
            CHAOS["rate"] = 0.0
        self.answer(200, {})

    def clear_stats(self, body, _):
        with LOCK:
            del STATS[:]
        self.answer(200, {})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client killed or given up mid-answer is part of the tests.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


def main(argv):
    i = 0
    while i < len(argv):
        if argv[i] == "--user" and i + 1 < len(argv):
            parts = argv[i + 1].split(":", 2)
            add_user(parts[0], parts[1], parts[2] if len(parts) > 2 else parts[0])
            i += 2
        elif argv[i] == "--seed" and i + 1 < len(argv):
            CHAOS["rng"] = random.Random(int(argv[i + 1]))
            i += 2
        else:
            sys.exit("unknown argument %s" % argv[i])
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test that started it closes standard input (or dies).
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main(sys.argv[1:])
