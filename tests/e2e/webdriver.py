"""A small WebDriver client for driving the real Tavelin window.

Starts WebKitWebDriver on a free local port, opens a session whose browser
is the program itself (an automation build), evaluates script in the page,
finds elements and clicks and types into them as a user would, and ends the
session. Standard library only.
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


# The key WebDriver gives element references under.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# Key codes of the WebDriver key table that the tests press.
KEYS = {"Enter": "\ue007", "Control": "\ue009"}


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
            raise WebDriverError(f"{method} {path}: {detail.get('error', e.code)}: {detail.get('message', '')}") from None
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

    def _post(self, path, body=None):
        return self.driver._request("POST", f"/session/{self.id}{path}", {} if body is None else body)

    def _get(self, path):
        return self.driver._request("GET", f"/session/{self.id}{path}")

    def find_all(self, css=None, xpath=None):
        """Every element matching a CSS selector or an XPath, in document order."""
        using, value = ("xpath", xpath) if xpath is not None else ("css selector", css)
        return [Element(self, e[ELEMENT]) for e in self._post("/elements", {"using": using, "value": value})]

    def wait_element(self, css=None, xpath=None, timeout=20, visible=True):
        """The first element that matches (and is shown, unless `visible` is false)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                for el in self.find_all(css, xpath):
                    if not visible or el.displayed():
                        return el
            except WebDriverError:
                pass
            if time.monotonic() > deadline:
                raise WebDriverError(f"no element for {css or xpath} within {timeout} s")
            time.sleep(0.1)

    def press(self, *keys):
        """Presses the keys together in the focused element, then lets them go in reverse."""
        codes = [KEYS.get(k, k) for k in keys]
        down = [{"type": "keyDown", "value": c} for c in codes]
        up = [{"type": "keyUp", "value": c} for c in reversed(codes)]
        self._post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": down + up}]})
        self.driver._request("DELETE", f"/session/{self.id}/actions")

    def double_click(self, element):
        """Two presses of the primary button at the element's centre."""
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        move = {"type": "pointerMove", "origin": element.ref(), "x": 0, "y": 0}
        self._post("/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                             "actions": [move] + press + press}]})
        self.driver._request("DELETE", f"/session/{self.id}/actions")

    def close(self):
        try:
            self.driver._request("DELETE", f"/session/{self.id}")
        except WebDriverError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Element:
    """One element of the page, found through a session."""

    def __init__(self, session, eid):
        self.session = session
        self.id = eid

    def _post(self, path, body=None):
        return self.session._post(f"/element/{self.id}{path}", body)

    def _get(self, path):
        return self.session._get(f"/element/{self.id}{path}")

    def find_all(self, css=None, xpath=None):
        using, value = ("xpath", xpath) if xpath is not None else ("css selector", css)
        return [Element(self.session, e[ELEMENT]) for e in self._post("/elements", {"using": using, "value": value})]

    def click(self):
        self._post("/click")

    def type(self, text):
        """Types `text` into the element as key presses."""
        self._post("/value", {"text": text})

    def text(self):
        """The rendered text, trimmed; WebKitWebDriver's own text command answers empty here."""
        return self.session.execute("return arguments[0].innerText", self.ref()).strip()

    def attribute(self, name):
        return self._get(f"/attribute/{name}")

    def prop(self, name):
        return self._get(f"/property/{name}")

    def displayed(self):
        """Laid out with a size and not hidden; WebKitWebDriver's own check misses
        some elements inside scroll areas."""
        return bool(self.session.execute(
            """const e = arguments[0], r = e.getBoundingClientRect();
               return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden'""",
            self.ref()))

    def gone(self):
        """Whether the element has left the page."""
        try:
            return not self.session.execute("return arguments[0].isConnected", self.ref())
        except WebDriverError:
            return True

    def ref(self):
        """The element as a script argument."""
        return {ELEMENT: self.id}


def program_env(home):
    """The environment for a program run under `home`, nothing inherited that points elsewhere."""
    env = dict(os.environ)
    env["HOME"] = home
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(key, None)
    return env
