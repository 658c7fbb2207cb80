"""What the real-window suites share: the page's ready check, the failure
of a check, the tally of outcomes, the loopback servers of tests/servers as
processes, the program's data directory and its database read beside it.
"""

import os
import sqlite3
import subprocess
import time
import traceback

PAGE_READY = "return document.readyState === 'complete' && '__TAVELIN_IPC__' in window"

SERVERS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers")


def expect(cond, what, got):
    if not cond:
        raise AssertionError(f"{what}; got {got!r}")


class Tally:
    """Counts and prints outcomes."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def run(self, name, step, recover=None):
        """`recover` brings the window back to a known screen after a failed
        step, so that what the step left open does not fail the steps after it."""
        try:
            step()
        except Exception:
            print(f"FAIL {name}")
            traceback.print_exc()
            self.failed += 1
            if recover:
                try:
                    recover()
                except Exception:
                    print(f"FAIL {name}: the window did not come back to a known screen")
                    traceback.print_exc()
            return
        print(f"ok   {name}")
        self.passed += 1

    def run_all(self, tests, *args, recover=None):
        for fn in tests:
            self.run(fn.__name__, lambda: fn(*args), recover)


OPEN_LAYERS = ("return document.querySelectorAll("
               "'[role=dialog], [role=alertdialog], [role=menu], [role=listbox], [data-radix-popper-content-wrapper]'"
               ").length")


def to_known_screen(*sessions):
    """Closes whatever dialog, panel or menu is open in each session, as a
    user would with Escape, and checks that none is left."""
    for s in sessions:
        for _ in range(6):
            if s.execute(OPEN_LAYERS) == 0:
                break
            s.press("\ue00c")  # Escape
            deadline = time.monotonic() + 2
            while s.execute(OPEN_LAYERS) and time.monotonic() < deadline:
                time.sleep(0.1)
        left = s.execute(OPEN_LAYERS)
        expect(left == 0, "no dialog, panel or menu is left open", left)


def data_dir(home):
    """The program's data directory under `home`."""
    return os.path.join(home, ".local", "share", "app.tavelin.desktop")


def stored(data_directory, sql):
    """Rows of the `tavelin.db` in `data_directory`, read beside the running program."""
    db = sqlite3.connect(f"file:{os.path.join(data_directory, 'tavelin.db')}?mode=ro", uri=True)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def without_session_bus(env, home):
    """`env` changed so that the program finds no session bus (and so runs as its own instance)."""
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env["XDG_RUNTIME_DIR"] = home
    return env


class ServerProcess:
    """A server of tests/servers on a free loopback port, for as long as the context lasts.
    `port`, `host` ("127.0.0.1:port") and `origin` ("http://host") name it."""

    def __init__(self, script, what, python="python3"):
        self.script_path = os.path.join(SERVERS_DIR, script)
        self.what = what
        self.python = python

    def __enter__(self):
        self.proc = subprocess.Popen([self.python, self.script_path, "--watch-stdin"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.isdigit():
            self.__exit__()
            raise RuntimeError(f"{self.what} did not start: {line or self.proc.stderr.read().strip()}")
        self.port = int(line)
        self.host = f"127.0.0.1:{line}"
        self.origin = f"http://{self.host}"
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def listen_for_links(s):
    """Collects the links the running window is handed, in `window.__e2eLinks`."""
    s.execute_async(
        """
        const done = arguments[0];
        const ipc = window.__TAVELIN_IPC__;
        window.__e2eLinks = [];
        const channel = ipc.registerChannel((m) => window.__e2eLinks.push(m.payload));
        ipc.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' },
                                            handler: ipc.channelPrefix + channel }, { keepChannels: true })
          .then(done, done);
        """
    )


# A navigation the page asks for starts at a later turn of its event loop,
# and the native side decides on it, and on its load, as messages on the
# same ordered channel as the bridge's calls. Bridge calls made after the
# navigation has started, each after the answer of the one before, are
# therefore answered only once the native side has decided on the
# navigation and acted on the load it let start (the decision comes back
# before the first answer, the load's start goes out before the second
# call). Called with the page's `ipc`; resolves when that is so.
SETTLE_NAVIGATION = """
const settleNavigation = async (ipc) => {
  await new Promise((resolve) => setTimeout(resolve, 0));
  for (let i = 0; i < 3; i++) await ipc.invoke('plugin:app|name');
};
"""


def local_storage_item(data_directory, key):
    """The value under `key` in the local storage the web view has written to
    disk in `data_directory`, or None while it has not written it."""
    folder = os.path.join(data_directory, "webview", "localstorage")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in names:
        if not name.endswith(".localstorage"):
            continue
        try:
            db = sqlite3.connect(f"file:{os.path.join(folder, name)}?mode=ro", uri=True)
            try:
                row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
            finally:
                db.close()
        except sqlite3.Error:
            continue  # not written yet, or being created
        if row is not None:
            value = row[0]
            return value.decode("utf-16-le") if isinstance(value, bytes) else value
    return None

