"""A stand-in for the Postman API on the loopback interface.

Prints its port on the first line of standard output, then serves until it
is terminated (or, with --watch-stdin, until its standard input closes).
Every route needs the header X-Api-Key: PMAK-good (else 401). Routes:

  /me, /workspaces, /workspaces/{id}, /environments/{id}, /collections/{id}
                 answers shaped like the Postman API's, including the odd
                 items and failures the client must survive (see ANSWERS)
  /same/...      302 to the same path without /same, on this server
  /away/...      302 to the same path on another origin (nothing listens)
  /_seen         the requests received so far: [{path, key}] (no key check)
"""
import http.server
import json
import sys
import threading

import serving

GOOD_KEY = "PMAK-good"

USERS_COLLECTION = {
    "info": {"name": "Users API", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "item": [
        {"name": "List users", "request": {"method": "get", "url": {"raw": "https://api.example.com/users?page=1"}}},
        {"name": "Admin", "item": [{"name": "Create user", "request": {"method": "POST", "url": "https://api.example.com/users"}}]},
    ],
}

ANSWERS = {
    "/me": (200, {"user": {"username": "taylor-lee", "id": 12345678, "fullName": "Taylor Lee"}}),
    "/workspaces": (200, {"workspaces": [
        {"id": "w1", "name": "My Workspace", "type": "personal"},
        {"id": 7, "name": "Numeric id"},
        {"id": "w2", "name": "Team Space", "type": 3},
        "not an object",
        {"name": "No id"},
        {"id": "w3", "name": "Shared"},
    ]}),
    "/workspaces/w1": (200, {"workspace": {
        "id": "w1",
        "collections": [{"id": "c1", "name": "Users API", "uid": "123-c1"}, {"id": "c2", "name": "Plain"}, {"name": "No id"}],
        "environments": [{"id": "e1"}, {"id": "e-missing"}, {"id": "e-notjson"}, {"id": 5}, {"id": "e-404"}, {"id": "e2"}],
    }}),
    "/workspaces/empty": (200, {"workspace": {"id": "empty"}}),
    "/workspaces/flat": (200, {"workspaces": "not a workspace answer"}),
    "/environments/e1": (200, {"environment": {"name": "Dev", "values": [{"key": "host", "value": "dev.example.com", "enabled": True}], "id": "e1"}}),
    "/environments/e-missing": (200, {"error": {"name": "instanceNotFoundError"}}),
    "/environments/e-404": (404, {"environment": {"name": "Kept anyway", "values": [], "id": "e-404"}}),
    "/environments/e2": (200, {"environment": {"name": "Prod", "values": [], "id": "e2"}}),
    "/collections/123-c1": (200, {"collection": USERS_COLLECTION}),
    "/collections/c2": (200, {"collection": {"info": {"name": "Plain"}, "item": []}}),
    "/collections/no-field": (200, {"other": True}),
    # 64 KiB answers, for clients that bound what they take.
    "/collections/big": (200, {"collection": {"info": {"name": "Big"}, "pad": "x" * 65536}}),
    "/workspaces/big": (200, {"workspace": {"id": "big", "environments": [{"id": "e-big"}, {"id": "e1"}]}}),
    "/environments/e-big": (200, {"environment": {"name": "Big", "pad": "x" * 65536}}),
    "/collections/missing": (404, {"collection": USERS_COLLECTION}),
}

RAW = {
    "/environments/e-notjson": (200, b"<html>maintenance</html>"),
    "/collections/not-json": (200, b"{\"collection\": "),
}

SEEN = []
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def send_body(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/_seen":
            with LOCK:
                self.send_body(200, json.dumps(SEEN).encode())
            return
        with LOCK:
            SEEN.append({"path": path, "key": self.headers.get("X-Api-Key")})
        if path.startswith("/same/"):
            self.send_response(302)
            self.send_header("Location", path[len("/same"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/away/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:1" + path[len("/away"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.headers.get("X-Api-Key") != GOOD_KEY:
            self.send_body(401, json.dumps({"error": {"name": "AuthenticationError"}}).encode())
            return
        raw = RAW.get(path)
        if raw:
            self.send_body(raw[0], raw[1], "text/html")
            return
        answer = ANSWERS.get(path)
        if answer is None:
            self.send_body(404, json.dumps({"error": {"name": "notFound"}}).encode())
            return
        self.send_body(answer[0], json.dumps(answer[1]).encode())

    def log_message(self, *args):
        pass


def main():
    serving.watch_stdin(sys.argv[1:])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    serving.announce(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
