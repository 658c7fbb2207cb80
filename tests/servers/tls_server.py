"""An HTTPS server with a freshly made self-signed certificate.

No system trusts the certificate, so a client that verifies peers the way
the system does must refuse the connection. Prints its port on the first
line of standard output, then serves until it is terminated (or, with
--watch-stdin, until its standard input closes). Needs the openssl command.

  /               "secure"
  /cert.pem       the server's certificate, for a client that is to trust it
  /nul-header     an answer whose head holds a header line with a NUL byte
"""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile

import serving


class Handler(http.server.BaseHTTPRequestHandler):
    cert = None

    def do_GET(self):
        if self.path == "/cert.pem":
            with open(self.cert, "rb") as f:
                self.answer(f.read())
            return
        if self.path == "/nul-header":
            self.close_connection = True
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Before: 1\r\nX-Nul: a\x00b\r\nX-After: 2\r\n"
                             b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                             b"6\r\nsecure\r\n5\r\n read\r\n0\r\n\r\n")
            return
        self.answer(b"secure")

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    serving.watch_stdin(sys.argv[1:])
    with tempfile.TemporaryDirectory() as folder:
        cert = os.path.join(folder, "cert.pem")
        key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        Handler.cert = cert
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        server.socket = context.wrap_socket(server.socket, server_side=True)
        serving.announce(server.server_address[1])
        server.serve_forever()


if __name__ == "__main__":
    main()
