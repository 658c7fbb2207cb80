"""An HTTPS server with a freshly made self-signed certificate.

No system trusts the certificate, so a client that verifies peers the way
the system does must refuse the connection. Prints its port on the first
line of standard output, then serves until it is terminated (or, with
--watch-stdin, until its standard input closes). Needs the openssl command.
"""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile

import serving


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"secure"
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
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        server.socket = context.wrap_socket(server.socket, server_side=True)
        serving.announce(server.server_address[1])
        server.serve_forever()


if __name__ == "__main__":
    main()
