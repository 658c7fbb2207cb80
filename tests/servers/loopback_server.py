"""A raw HTTP/1.1 server for the exchanges that httpbin cannot produce.

Prints its port on the first line of standard output, then serves until it
is terminated (or, with --watch-stdin, until its standard input closes,
which happens when the process that started it ends). Every response
closes its connection. Endpoints:

  /echo               the request as JSON: method, target, header lines as
                      sent (name case and order kept, values as hex), body as
                      hex; the method and body also in X-Echo-* headers, for
                      HEAD
  /bytes?hex=H&type=T the bytes H as the body, T as Content-Type when given
  /raw-header?hex=H   a response carrying the header line H (hex) verbatim
  /raw?hex=H          the bytes H (hex) and nothing else, then a close: a
                      head or a body cut wherever the test wants
  /set-cookies        two Set-Cookie lines
  /early-hints        a 103 interim response, then the final 200
  /redirect?to=U&status=S
                      status S (default 302) to U, with an x-hop header
  /hang               reads the request and never answers
  /never-ends         a head and a first part of a body that never ends
  /reset              a head, part of the body, then a connection reset
  /bad-gzip           a body labelled gzip that is not gzip
  /large?size=N&line=L
                      N bytes of text; with L, in lines of L bytes each
                      (line break included)
  /json?size=N        a JSON document of about N bytes (an object holding an
                      array of small records), the same for the same N
  /file?path=P&encoding=E
                      the file P, labelled with Content-Encoding E, sent
                      without a length and in small pieces (for compressed
                      bodies that a test made, such as ones that inflate to
                      gigabytes)
  /huge-header?size=N a header line of N bytes
  /endless            a head without a length and a body that never ends
  /counted?key=K&hex=H
                      as /raw, and each request kept under K
  /hits?key=K         the requests kept under K as JSON: method, header
                      lines as [name, value], body as text
"""
import binascii
import json
import socket
import socketserver
import struct
import threading
import urllib.parse

import serving

STOP = threading.Event()
HITS = {}
HITS_LOCK = threading.Lock()
CHUNK = 64 * 1024


def head(status, reason, headers):
    out = "HTTP/1.1 %d %s\r\n" % (status, reason)
    for name, value in headers:
        out += "%s: %s\r\n" % (name, value)
    return (out + "Connection: close\r\n\r\n").encode("latin-1")


def respond(sock, status, body, content_type="text/plain", extra=()):
    headers = [("Content-Type", content_type)] if content_type else []
    headers += list(extra) + [("Content-Length", str(len(body)))]
    sock.sendall(head(status, "Whatever", headers) + body)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        request = serving.read_request(sock, max_head=1 << 20)
        if request is None:
            return
        method, target, headers, body = request
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query))
        route = getattr(self, "route_" + url.path.strip("/").replace("-", "_"), None)
        if route is None:
            respond(sock, 404, b"no such endpoint")
            return
        route(sock, method, target, headers, body, query)

    def route_echo(self, sock, method, target, headers, body, query):
        body_hex = binascii.hexlify(body).decode()
        text = json.dumps({"method": method, "target": target,
                           "headers": [[n, binascii.hexlify(v.encode("latin-1")).decode()]
                                       for n, v in headers],
                           "body_hex": body_hex})
        respond(sock, 200, text.encode(), "application/json",
                extra=[("X-Echo-Method", method), ("X-Echo-Body-Hex", body_hex[:4096])])

    def route_bytes(self, sock, method, target, headers, body, query):
        respond(sock, 200, binascii.unhexlify(query.get("hex", "")), query.get("type"))

    def route_raw_header(self, sock, method, target, headers, body, query):
        line = binascii.unhexlify(query["hex"])
        sock.sendall(b"HTTP/1.1 200 OK\r\n" + line + b"\r\nContent-Length: 2\r\n"
                     b"Connection: close\r\n\r\nok")

    def route_raw(self, sock, method, target, headers, body, query):
        sock.sendall(binascii.unhexlify(query["hex"]))

    def route_counted(self, sock, method, target, headers, body, query):
        with HITS_LOCK:
            HITS.setdefault(query["key"], []).append(
                {"method": method, "headers": headers, "body": body.decode("latin-1")})
        sock.sendall(binascii.unhexlify(query["hex"]))

    def route_hits(self, sock, method, target, headers, body, query):
        with HITS_LOCK:
            text = json.dumps(HITS.get(query["key"], []))
        respond(sock, 200, text.encode(), "application/json")

    def route_set_cookies(self, sock, method, target, headers, body, query):
        respond(sock, 200, b"ok", extra=[("Set-Cookie", "a=1"), ("Set-Cookie", "b=2")])

    def route_early_hints(self, sock, method, target, headers, body, query):
        sock.sendall(b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\nX-Interim: 1\r\n\r\n")
        respond(sock, 200, b"final", extra=[("X-Final", "1")])

    def route_redirect(self, sock, method, target, headers, body, query):
        status = int(query.get("status", "302"))
        respond(sock, status, b"moved", extra=[("Location", query["to"]), ("X-Hop", "1")])

    def route_hang(self, sock, method, target, headers, body, query):
        STOP.wait()

    def route_never_ends(self, sock, method, target, headers, body, query):
        sock.sendall(head(200, "OK", [("Content-Type", "text/plain"),
                                      ("Content-Length", str(1 << 40))]) + b"x" * 1024)
        STOP.wait()

    def route_reset(self, sock, method, target, headers, body, query):
        sock.sendall(head(200, "OK", [("Content-Type", "text/plain"),
                                      ("Content-Length", "100000")]) + b"x" * 1000)
        # Linger with a zero timeout turns the close into a reset.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()

    def route_bad_gzip(self, sock, method, target, headers, body, query):
        respond(sock, 200, b"this is not gzip at all" * 10, "text/plain",
                extra=[("Content-Encoding", "gzip")])

    def route_file(self, sock, method, target, headers, body, query):
        sock.sendall(head(200, "OK", [("Content-Type", "text/plain"),
                                      ("Content-Encoding", query["encoding"])]))
        try:
            with open(query["path"], "rb") as f:
                while True:
                    part = f.read(CHUNK)
                    if not part:
                        break
                    sock.sendall(part)
        except OSError:
            pass  # the client stopped reading

    def route_endless(self, sock, method, target, headers, body, query):
        sock.sendall(head(200, "OK", [("Content-Type", "text/plain")]))
        block = b"x" * (1 << 20)
        try:
            while not STOP.is_set():
                sock.sendall(block)
        except OSError:
            pass  # the client stopped reading

    def route_huge_header(self, sock, method, target, headers, body, query):
        value = "v" * int(query["size"])
        sock.sendall(head(200, "OK", [("X-Huge", value), ("Content-Length", "2")]) + b"ok")

    def route_large(self, sock, method, target, headers, body, query):
        size = int(query["size"])
        sock.sendall(head(200, "OK", [("Content-Type", "text/plain"),
                                      ("Content-Length", str(size))]))
        block = (b"abcdefghijklmnopqrstuvwxyz0123456789" * (CHUNK // 36 + 1))[:CHUNK]
        if "line" in query:
            length = int(query["line"])
            line = (b"abcdefghijklmnopqrstuvwxyz0123456789" * (length // 36 + 1))[:length - 1] + b"\n"
            block = line * (CHUNK // length)
        sent = 0
        while sent < size:
            part = block[: min(CHUNK, size - sent)]
            sock.sendall(part)
            sent += len(part)

    def route_json(self, sock, method, target, headers, body, query):
        data = json_document(int(query["size"]))
        sock.sendall(head(200, "OK", [("Content-Type", "application/json"),
                                      ("Content-Length", str(len(data)))]))
        try:
            view = memoryview(data)
            for at in range(0, len(data), CHUNK):
                sock.sendall(view[at:at + CHUNK])
        except OSError:
            pass  # the client stopped reading


JSON_DOCUMENTS = {}
JSON_LOCK = threading.Lock()


def json_document(size):
    """{"items": [...]} of at least `size` bytes, made once per size: large
    answers are asked for again and again."""
    with JSON_LOCK:
        if size not in JSON_DOCUMENTS:
            parts, total, i = [], 12, 0
            while total < size:
                item = ('{"id": %d, "name": "user name %d", "email": "user%d@example.com", '
                        '"tags": ["a", "b", "c"], "score": 12.5, "active": true}' % (i, i, i))
                parts.append(item)
                total += len(item) + 2
                i += 1
            JSON_DOCUMENTS[size] = ('{"items": [' + ", ".join(parts) + "]}").encode()
        return JSON_DOCUMENTS[size]


def main():
    serving.serve_tcp(Handler, on_end=(STOP,))


if __name__ == "__main__":
    main()
