"""What the loopback test servers share: reading a raw HTTP/1.1 request,
the threaded socket server, and the start-up every server follows (its
port on the first line of standard output; with --watch-stdin, an exit as
soon as standard input closes, which happens when the process that started
it ends).
"""
import os
import socketserver
import sys
import threading


def read_request(sock, max_head=None):
    """Reads one request from `sock`: (method, target, [(name, value)], body),
    or None when the connection ends before the head does or the head grows
    past `max_head` bytes. Header names keep their case and order; the body
    is as long as Content-Length says, or shorter if the peer stops."""
    data = b""
    while b"\r\n\r\n" not in data:
        part = sock.recv(65536)
        if not part:
            return None
        data += part
        if max_head is not None and len(data) > max_head:
            return None
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    method, target, _ = lines[0].decode("latin-1").split(" ", 2)
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers.append((name.decode("latin-1"), value.strip().decode("latin-1")))
    length = 0
    for name, value in headers:
        if name.lower() == "content-length":
            length = int(value)
    body = rest
    while len(body) < length:
        part = sock.recv(65536)
        if not part:
            break
        body += part
    return method, target, headers, body[:length]


class TcpServer(socketserver.ThreadingTCPServer):
    """One thread per connection, none of them keeping the process alive."""
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def exit_when_stdin_closes():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def watch_stdin(args):
    """With --watch-stdin among `args`, ends the process when standard input closes."""
    if "--watch-stdin" in args:
        threading.Thread(target=exit_when_stdin_closes, daemon=True).start()


def announce(port):
    """Prints the port the server listens on, the first line its starter reads."""
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()


def serve_tcp(handler, on_end=()):
    """Serves `handler` (a socketserver request handler) on a free loopback
    port, announced as above, until the process ends; then sets each event of
    `on_end`, which the responses still running wait on."""
    watch_stdin(sys.argv[1:])
    server = TcpServer(("127.0.0.1", 0), handler)
    announce(server.server_address[1])
    try:
        server.serve_forever()
    finally:
        for event in on_end:
            event.set()
