"""A small WebDriver client for driving the real Tavelin window.

Starts WebKitWebDriver on a free local port, opens a session whose browser
is the program itself (an automation build), evaluates script in the page
and ends the session. Standard library only.
"""

import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """One WebKitWebDriver process; use as a context manager."""

    def __init__(self, env=None, driver="WebKitWebDriver"):
        self.port = _free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        # The program inherits the driver's output; TAVELIN_E2E_VERBOSE shows it.
        quiet = None if os.environ.get("TAVELIN_E2E_VERBOSE") else subprocess.DEVNULL
        self.proc = subprocess.Popen([driver, f"--port={self.port}"], env=env, stdout=quiet, stderr=quiet)
        deadline = time.monotonic() + 20
        while True:
            try:
                self._request("GET", "/status")
                return
            except (urllib.error.URLError, ConnectionError, WebDriverError):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.close()
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.1)

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                answer = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as e:
            try:
                detail = json.loads(e.read()).get("value", {})
            except ValueError:
                detail = {}
            raise WebDriverError(f"{method} {path}: {detail.get('error', e.code)}: {detail.get('message', '')}")
        return answer.get("value")

    def session(self, binary, args=()):
        return Session(self, binary, list(args))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Session:
    """A session whose browsing context is the program's window."""

    def __init__(self, driver, binary, args):
        self.driver = driver
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = driver._request("POST", "/session", caps)
        self.id = value["sessionId"]
        self.driver._request("POST", f"/session/{self.id}/timeouts", {"script": 60000})

    def execute(self, script, *args):
        return self.driver._request("POST", f"/session/{self.id}/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a callback as its last argument; answers what it passes."""
        return self.driver._request(
            "POST", f"/session/{self.id}/execute/async", {"script": script, "args": list(args)}
        )

    def wait_for(self, script, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.execute(script):
                    return
            except WebDriverError:
                pass
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(0.1)

    def invoke(self, command, args=None):
        """Calls a command through the page's bridge; answers {"ok", "value"} or {"ok", "error", "type"}."""
        return self.execute_async(
            """
            const [cmd, args, done] = arguments;
            window.__TAVELIN_IPC__.invoke(cmd, args).then(
              (value) => done({ ok: true, value }),
              (error) => done({ ok: false, error, type: typeof error }));
            """,
            command,
            {} if args is None else args,
        )

    def close(self):
        try:
            self.driver._request("DELETE", f"/session/{self.id}")
        except WebDriverError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def program_env(home):
    """The environment for a program run under `home`, nothing inherited that points elsewhere."""
    env = dict(os.environ)
    env["HOME"] = home
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(key, None)
    return env
