"""A sync server for tests: the account and sync routes the client speaks.

    python3 tests/servers/sync_server.py [--port N] [--user EMAIL:PASSWORD[:NAME]]...
                                         [--watch-stdin]

Listens on 127.0.0.1 (port N, or a free one) and prints the port on the
first line of standard output, then serves until it is terminated (or, with
--watch-stdin, until its standard input closes). Each --user creates an
account before the first request. Everything is kept in memory.

Routes (JSON bodies; authenticated ones need "Authorization: Bearer T"):

  POST /api/auth/signup {email, password, name}   -> {token, user}; 409 when taken
  POST /api/auth/signin {email, password}         -> {token, user}; 401 otherwise
  GET  /api/auth/me                               -> {user}; 401 for a bad token
  GET  /api/auth/google?redirect=desktop[&email=E]
       signs E (default google-user@example.test, made on first use) in and
       answers 302 to tavelin://auth/callback?token=T&user=B (B: the user
       object as JSON in standard Base64)
  POST /api/sync/push {operations: [...]}         -> {appliedCount, errors}
       keeps every well-formed operation for the signed-in user, stamped
       with the server's receive time; a malformed one gives an error text
       and is not kept
  POST /api/sync/pull {since?}                    -> {operations: [...]}
       the user's operations received at or after `since` (ISO 8601 UTC, as
       written by the web platform), all of them without `since`, in the
       order received, exactly as pushed

A user is {id, email, name}. Every answer carries CORS headers for the
requesting origin, and OPTIONS on any path answers a preflight with 204.

Test-only routes, not part of the client's API:

  GET  /_test/operations?email=E   -> {operations: [...]} the user's stored
       operations, each with an added member "receivedAt" (epoch ms)
  POST /_test/fail {path, status, count?, body?}
       the next `count` (default 1) requests to `path` answer `status` with
       `body` (default {"error": "Injected failure"}) instead
       `body` may be a string, answered as it is (text that is not JSON)
  POST /_test/behave {name: value, ...}  sets server behaviours (a value of
       null turns one off); /_test/reset turns all off. The behaviours:
         pull_delay_ms      the pull chooses its operations, then waits this
                            long before answering (pushes of other devices
                            land meanwhile)
         clock_skew_ms      the server's clock runs this far ahead (negative:
                            behind) of the machine's: the receive stamps and
                            the reading of `since` both use it
         newest_first       pulls answer the newest operation first
         redirect           {status, location}: every /api/ request answers
                            `status` (307, 308, ...) with that Location
         cache_headers      authenticated answers carry Cache-Control: public,
                            max-age=3600 and Vary: Authorization
  GET  /_test/requests       -> {requests: [{method, path, authorization}]}
       every request received (the test can tell what was sent where)
  POST /_test/reset                -> drops every account and operation
       except the --user accounts, which start again without operations
"""
import base64
import datetime
import http.server
import json
import socketserver
import sys
import threading
import time
import urllib.parse
import uuid

import serving

# Re-entrant: answers written while it is held read the behaviours too.
LOCK = threading.RLock()
USERS = {}  # email -> {"id", "email", "name", "password"}
TOKENS = {}  # token -> email
OPERATIONS = {}  # email -> list of (received_at_ms, operation)
FAILURES = {}  # path -> [remaining, status, body]
SEEDED = []  # (email, password, name) from the command line
BEHAVIOURS = {}  # name -> value, see /_test/behave
RECEIVED = []  # (method, path, authorization) of every request
BEHAVIOUR_NAMES = ("pull_delay_ms", "clock_skew_ms", "newest_first", "redirect", "cache_headers")
LAST_STAMP = [0]

REQUIRED_TEXT = ("entityType", "entityId", "action", "timestamp")


def behaviour(name):
    with LOCK:
        return BEHAVIOURS.get(name)


def now_ms():
    # Strictly increasing, so that `since` = the stamp of one operation
    # never also selects an operation kept before it.
    stamp = int(time.time() * 1000) + int(behaviour("clock_skew_ms") or 0)
    with LOCK:
        if stamp <= LAST_STAMP[0]:
            stamp = LAST_STAMP[0] + 1
        LAST_STAMP[0] = stamp
    return stamp


def public_user(record):
    return {"id": record["id"], "email": record["email"], "name": record["name"]}


def add_user(email, password, name):
    USERS[email] = {"id": str(uuid.uuid4()), "email": email, "name": name, "password": password}
    OPERATIONS.setdefault(email, [])


def issue_token(email):
    token = uuid.uuid4().hex + uuid.uuid4().hex
    TOKENS[token] = email
    return token


def parse_since(text):
    """Epoch milliseconds of an ISO 8601 text such as 2024-06-10T06:13:20.123Z."""
    value = text.strip()
    if value.endswith("Z") or value.endswith("z"):
        value = value[:-1] + "+00:00"
    moment = datetime.datetime.fromisoformat(value)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return int(moment.timestamp() * 1000)


def operation_error(index, op):
    if not isinstance(op, dict):
        return "operation %d is not an object" % index
    for key in REQUIRED_TEXT:
        if not isinstance(op.get(key), str):
            return "operation %d: %s must be a string" % (index, key)
    if op["action"] not in ("create", "update", "delete"):
        return "operation %d: unknown action %s" % (index, op["action"])
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: tests read only the port line
        pass

    # ---- plumbing ----------------------------------------------------

    def cors(self):
        origin = self.headers.get("Origin")
        self.send_header("Access-Control-Allow-Origin", origin or "*")
        self.send_header("Vary", "Origin")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "Authorization, Content-Type")
        self.send_header("Access-Control-Max-Age", "600")

    def answer(self, status, value=None, headers=()):
        if isinstance(value, str):
            body = value.encode("utf-8")
        else:
            body = b"" if value is None else json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.cors()
        headers = list(headers)
        if behaviour("cache_headers") and self.headers.get("Authorization"):
            headers += [("Cache-Control", "public, max-age=3600"), ("Vary", "Authorization"),
                        ("Last-Modified", "Mon, 10 Jun 2024 06:13:20 GMT")]
        for name, text in headers:
            self.send_header(name, text)
        if isinstance(value, str):
            self.send_header("Content-Type", "text/html")
        elif value is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        if not raw:
            return {}
        return json.loads(raw.decode("utf-8"))

    def user_email(self):
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("Bearer "):
            return None
        with LOCK:
            return TOKENS.get(auth[len("Bearer "):])

    def injected(self, path):
        with LOCK:
            RECEIVED.append((self.command, path, self.headers.get("Authorization")))
        redirect = behaviour("redirect")
        if redirect and path.startswith("/api/"):
            self.answer(redirect["status"], {"error": "Moved"}, [("Location", redirect["location"])])
            return True
        with LOCK:
            failure = FAILURES.get(path)
            if not failure:
                return False
            failure[0] -= 1
            if failure[0] <= 0:
                del FAILURES[path]
            status, body = failure[1], failure[2]
        self.answer(status, body)
        return True

    # ---- methods -----------------------------------------------------

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if self.injected(url.path):
            return
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/api/auth/me":
            email = self.user_email()
            if not email:
                return self.answer(401, {"error": "Unauthorized"})
            with LOCK:
                return self.answer(200, {"user": public_user(USERS[email])})
        if url.path == "/api/auth/google":
            email = (query.get("email") or ["google-user@example.test"])[0]
            with LOCK:
                if email not in USERS:
                    add_user(email, uuid.uuid4().hex, "Google User")
                token = issue_token(email)
                user = public_user(USERS[email])
            encoded = base64.b64encode(json.dumps(user).encode("utf-8")).decode("ascii")
            target = "tavelin://auth/callback?" + urllib.parse.urlencode({"token": token, "user": encoded})
            return self.answer(302, None, [("Location", target)])
        if url.path == "/_test/requests":
            with LOCK:
                seen = [{"method": m, "path": p, "authorization": a} for m, p, a in RECEIVED]
            return self.answer(200, {"requests": seen})
        if url.path == "/_test/operations":
            email = (query.get("email") or [""])[0]
            with LOCK:
                ops = [dict(op, receivedAt=stamp) for stamp, op in OPERATIONS.get(email, [])]
            return self.answer(200, {"operations": ops})
        self.answer(404, {"error": "Not found"})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if self.injected(url.path):
            return
        try:
            body = self.body()
        except (ValueError, UnicodeDecodeError):
            return self.answer(400, {"error": "Invalid JSON"})
        if not isinstance(body, dict):
            return self.answer(400, {"error": "Expected a JSON object"})
        route = {
            "/api/auth/signup": self.signup,
            "/api/auth/signin": self.signin,
            "/api/sync/push": self.push,
            "/api/sync/pull": self.pull,
            "/_test/fail": self.fail,
            "/_test/behave": self.behave,
            "/_test/reset": self.reset,
        }.get(url.path)
        if not route:
            return self.answer(404, {"error": "Not found"})
        route(body)

    # ---- routes ------------------------------------------------------

    def signup(self, body):
        email, password, name = body.get("email"), body.get("password"), body.get("name")
        if not all(isinstance(v, str) and v for v in (email, password)) or not isinstance(name, str):
            return self.answer(400, {"error": "Email, password and name are required"})
        with LOCK:
            if email in USERS:
                return self.answer(409, {"error": "An account with this email already exists"})
            add_user(email, password, name)
            token = issue_token(email)
            user = public_user(USERS[email])
        self.answer(200, {"token": token, "user": user})

    def signin(self, body):
        email, password = body.get("email"), body.get("password")
        with LOCK:
            record = USERS.get(email) if isinstance(email, str) else None
            if not record or record["password"] != password:
                return self.answer(401, {"error": "Invalid email or password"})
            token = issue_token(email)
            user = public_user(record)
        self.answer(200, {"token": token, "user": user})

    def push(self, body):
        email = self.user_email()
        if not email:
            return self.answer(401, {"error": "Unauthorized"})
        operations = body.get("operations")
        if not isinstance(operations, list):
            return self.answer(400, {"error": "operations must be an array"})
        errors, applied = [], 0
        stamp = now_ms()
        with LOCK:
            kept = OPERATIONS.setdefault(email, [])
            for index, op in enumerate(operations):
                problem = operation_error(index, op)
                if problem:
                    errors.append(problem)
                    continue
                kept.append((stamp, op))
                applied += 1
        self.answer(200, {"appliedCount": applied, "errors": errors})

    def pull(self, body):
        email = self.user_email()
        if not email:
            return self.answer(401, {"error": "Unauthorized"})
        since = body.get("since")
        threshold = None
        if since is not None:
            try:
                threshold = parse_since(since)
            except (TypeError, ValueError):
                return self.answer(400, {"error": "since must be an ISO 8601 time"})
        with LOCK:
            ops = [op for stamp, op in OPERATIONS.get(email, []) if threshold is None or stamp >= threshold]
        if behaviour("newest_first"):
            ops.reverse()
        delay = behaviour("pull_delay_ms")
        if delay:
            time.sleep(min(float(delay), 30000) / 1000)
        self.answer(200, {"operations": ops})

    def fail(self, body):
        path, status = body.get("path"), body.get("status")
        if not isinstance(path, str) or not isinstance(status, int):
            return self.answer(400, {"error": "path and status are required"})
        count = body.get("count", 1)
        with LOCK:
            FAILURES[path] = [count, status, body.get("body", {"error": "Injected failure"})]
        self.answer(200, {})

    def behave(self, body):
        unknown = [name for name in body if name not in BEHAVIOUR_NAMES]
        if unknown:
            return self.answer(400, {"error": "unknown behaviour %s" % ", ".join(unknown)})
        with LOCK:
            for name, value in body.items():
                if value is None:
                    BEHAVIOURS.pop(name, None)
                else:
                    BEHAVIOURS[name] = value
        self.answer(200, {})

    def reset(self, body):
        with LOCK:
            BEHAVIOURS.clear()
            del RECEIVED[:]
            USERS.clear()
            TOKENS.clear()
            OPERATIONS.clear()
            FAILURES.clear()
            for email, password, name in SEEDED:
                add_user(email, password, name)
        self.answer(200, {})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv):
    port = 0
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--port" and i + 1 < len(argv):
            port = int(argv[i + 1])
            i += 2
            continue
        if arg == "--user" and i + 1 < len(argv):
            parts = argv[i + 1].split(":", 2)
            if len(parts) < 2:
                sys.exit("--user needs EMAIL:PASSWORD[:NAME]")
            SEEDED.append((parts[0], parts[1], parts[2] if len(parts) > 2 else parts[0]))
            i += 2
            continue
        if arg == "--watch-stdin":
            serving.watch_stdin([arg])
            i += 1
            continue
        sys.exit("unknown argument %s" % arg)
    for email, password, name in SEEDED:
        add_user(email, password, name)
    server = Server(("127.0.0.1", port), Handler)
    serving.announce(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1:])
