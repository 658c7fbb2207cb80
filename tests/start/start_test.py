"""Starts the release program once, as a user would, and checks what the start leaves on disk and on the network.

    python3 tests/start/start_test.py PROGRAM

The home is reached through a symbolic link (a linked home is ordinary); the WebKit inspector addresses are set in the
environment, which only the automation build may honour. Once the page has put its own folders into the data directory,
the run checks that the program started on the linked path, that nobody listens on the inspector addresses, and that
everything under the data directory is the user's alone. Runs under its own Xvfb (xvfb-run) and without a session bus;
the program is stopped at the end. Exits 0 when every check holds, 77 when no Xvfb is available.
"""

import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

START_LIMIT_S = 60
IDENTIFIER = "app.tavelin.desktop"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def open_modes(top):
    """Paths under `top` (itself included) that others may read, write or enter, with their modes."""
    found = []
    for root, dirs, files in os.walk(top):
        for name in [root] + [os.path.join(root, f) for f in files]:
            st = os.lstat(name)
            if stat.S_ISLNK(st.st_mode):
                continue
            if st.st_mode & 0o077:
                found.append(f"{os.path.relpath(name, top)} {stat.filemode(st.st_mode)}")
    return found


def page_folders(data):
    """The folders the web view made for itself in the data directory."""
    webview = os.path.join(data, "webview")
    return [e for e in os.listdir(webview)] if os.path.isdir(webview) else []


def main():
    program = os.path.abspath(sys.argv[1])
    if not shutil.which("xvfb-run"):
        print("skipped: xvfb-run is not installed")
        return 77
    scratch = tempfile.mkdtemp(prefix="tavelin-start-")
    proc = None
    failures = []
    try:
        real_home = os.path.join(scratch, "real-home")
        os.makedirs(real_home)
        home = os.path.join(scratch, "home")
        os.symlink(real_home, home)
        data = os.path.join(home, ".local", "share", IDENTIFIER)
        inspector, inspector_http = free_port(), free_port()
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            # No session bus: the program runs as its own instance and keeps secrets in memory.
            "XDG_RUNTIME_DIR": real_home,
            "WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{inspector}",
            "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{inspector_http}",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        }
        log = open(os.path.join(scratch, "program.log"), "w+")
        proc = subprocess.Popen(["xvfb-run", "-a", program], env=env, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        give_up = time.monotonic() + START_LIMIT_S
        while time.monotonic() < give_up and proc.poll() is None:
            if os.path.exists(os.path.join(data, "tavelin.db")) and page_folders(data):
                break
            time.sleep(0.2)
        # The page's own stores follow its first script; give them a moment to appear.
        time.sleep(2)
        if proc.poll() is not None:
            log.seek(0)
            failures.append(f"the program ended with status {proc.returncode}: {log.read().strip()[-2000:]}")
        else:
            if not os.path.exists(os.path.join(data, "tavelin.db")):
                failures.append("the program made no database under the linked home")
            if not page_folders(data):
                failures.append("the web view made no folder of its own in the data directory")
            for name, port in (("WEBKIT_INSPECTOR_SERVER", inspector), ("WEBKIT_INSPECTOR_HTTP_SERVER", inspector_http)):
                if listening(port):
                    failures.append(f"something listens on {name}'s address 127.0.0.1:{port}")
            if os.path.isdir(data):
                failures.extend(f"open to others: {entry}" for entry in open_modes(data))
    finally:
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print(f"FAIL {f}")
    if failures:
        return 1
    print("start checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
