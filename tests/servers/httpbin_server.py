"""Serves the httpbin application on a free loopback port.

Prints the port on the first line of standard output, then serves until it
is terminated (or, with --watch-stdin, until its standard input closes,
which happens when the process that started it ends). Each request runs on its own thread, so a slow endpoint
never holds up the others.
"""
import logging
import sys

from httpbin import app
from werkzeug.serving import make_server

import serving


def main():
    serving.watch_stdin(sys.argv[1:])
    # One line per request on standard error would drown the test output.
    logging.getLogger("werkzeug").setLevel(logging.ERROR)
    server = make_server("127.0.0.1", 0, app, threaded=True)
    serving.announce(server.server_port)
    server.serve_forever()


if __name__ == "__main__":
    main()
