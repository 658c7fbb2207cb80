"""What the user feels in the real window, beside a bare WebKitGTK window and curl.

Drives the automation build of the program through WebKitWebDriver (as the
end-to-end checks do) and prints one table: large and small JSON answers,
start-up after a large send, typing, tab switches, the palette, a tiny send
and memory after start. Every figure is taken in the page from the input
event's own time stamp to the frame after the window shows the result, so
the program and the bare window are timed the same way. Prints figures;
asserts nothing.

Run through bench/window.sh (a session bus, Xvfb, both builds).
"""

import http.server
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from webdriver import Driver, KEYS, program_env  # noqa: E402

from shell_bench import children, memory_kib  # noqa: E402
from smoke import env_int, pick  # noqa: E402

RUNS = env_int("BENCH_RUNS", 5, 1)
KEYS_TYPED = env_int("BENCH_KEYS", 30, 3)
REQUESTS = pick(2000, 60)
# The sizes of the "1 MB" and "50 MB" answers (smoke mode: small ones on
# the same path).
ONE_MB = pick(1 << 20, 16 << 10)
FIFTY_MB = pick(50 << 20, 256 << 10)

# In-page probes, the same for both windows. `__probe(type, check)` waits for
# the next event of `type`, then for the first frame at which `check()`
# holds, and records the time from the event's own stamp to just after that
# frame. `__gaps` records the longest time between two frames.
PROBES = r"""
if (!window.__bench) {
  const b = (window.__bench = { result: null, pending: null, maxGap: 0, last: 0, gapsOn: false });
  const afterFrame = (fn) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = fn; c.port2.postMessage(0) });
  window.__probe = (type, check) => {
    b.result = null;
    // The page's policy forbids compiling text, so a check is data: an
    // element that must exist, optionally with an attribute value.
    const test = !check ? () => true : () => {
      const el = document.querySelector(check.sel);
      return !!el && (check.attr === undefined || el.getAttribute(check.attr) === check.value);
    };
    b.pending = { type, check: test };
  };
  const onEvent = (e) => {
    const p = b.pending;
    if (!p || e.type !== p.type) return;
    b.pending = null;
    const t0 = e.timeStamp;
    const poll = () => {
      let ok = false;
      try { ok = p.check() } catch (err) { ok = false }
      if (ok) afterFrame(() => { b.result = performance.now() - t0 });
      else requestAnimationFrame(poll);
    };
    poll();
  };
  for (const t of ['keydown', 'mousedown', 'click']) addEventListener(t, onEvent, true);
  window.__gaps = {
    start() { b.maxGap = 0; b.last = performance.now(); b.gapsOn = true;
      const loop = (t) => { if (!b.gapsOn) return; b.maxGap = Math.max(b.maxGap, t - b.last); b.last = t; requestAnimationFrame(loop) };
      requestAnimationFrame(loop) },
    stop() { b.gapsOn = false; return b.maxGap },
  };
}
return true
"""


class Page:
    def __init__(self, session):
        self.s = session
        self.s.execute(PROBES)

    def probe(self, event, check, act, timeout=60):
        """Arms a probe, runs `act`, and answers the measured milliseconds."""
        self.s.execute("window.__probe(arguments[0], arguments[1])", event, check)
        act()
        deadline = time.monotonic() + timeout
        while True:
            got = self.s.execute("return window.__bench.result")
            if got is not None:
                return float(got)
            if time.monotonic() > deadline:
                raise RuntimeError(f"no result for {check}")
            time.sleep(0.02)


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def fmt(ms):
    return "n/a" if ms != ms else (f"{ms / 1000:.2f} s" if ms >= 1000 else f"{ms:.0f} ms")


# ---- Servers and data ------------------------------------------------------

def json_body(target_bytes):
    item = {"id": 0, "name": "user name", "email": "user@example.com", "tags": ["a", "b", "c"], "score": 12.5, "active": True}
    one = len(json.dumps(item)) + 1
    items = []
    for i in range(max(1, target_bytes // one)):
        item = dict(item, id=i)
        items.append(item)
    return json.dumps({"items": items}).encode()


class Bodies(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(bodies):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = bodies.get(self.path.split("?")[0], b'{"ok":true}')
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = Bodies(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def seed(tool, home, urls):
    """A data folder whose workspace has one collection of REQUESTS requests; the first ones carry `urls`."""
    data = os.path.join(home, ".local", "share", "app.tavelin.desktop")
    os.makedirs(data, exist_ok=True)

    def cmd(name, args):
        out = subprocess.run([tool, "--data-dir", data, name, json.dumps(args)], capture_output=True, text=True, check=True)
        return json.loads(out.stdout)

    ws = cmd("list_workspaces", {})[0]["id"]
    col = cmd("create_collection", {"workspaceId": ws, "name": "Bench"})["id"]
    first = cmd("create_request", {"workspaceId": ws, "collectionId": col, "name": "Request 0", "method": "GET"})["id"]
    db = sqlite3.connect(os.path.join(data, "tavelin.db"))
    cols = [r[1] for r in db.execute("PRAGMA table_info(requests)")]
    row = dict(zip(cols, db.execute("SELECT * FROM requests WHERE id = ?", (first,)).fetchone()))
    rows = []
    for i in range(REQUESTS):
        r = dict(row, id=str(uuid.uuid4()) if i else first, name=f"Request {i}", sort_order=i, url=urls[i] if i < len(urls) else f"https://api.example/items/{i}")
        rows.append(tuple(r[c] for c in cols))
    db.execute("DELETE FROM requests WHERE id = ?", (first,))
    db.executemany(f"INSERT INTO requests ({','.join(cols)}) VALUES ({','.join('?' * len(cols))})", rows)
    db.commit()
    db.close()
    return data


# ---- Program flows ---------------------------------------------------------

FRAME = "document.querySelector('[data-testid=frame]') !== null"


def start(driver, binary):
    t0 = time.monotonic()
    s = driver.session(binary)
    s.wait_for("return " + FRAME, timeout=60)
    took = (time.monotonic() - t0) * 1000
    # The first-run guide opens on a workspace without data; Escape closes it.
    if s.find_all(css="[data-testid=onboarding-dialog]"):
        s.press("\ue00c")
        s.wait_for("return !document.querySelector('[data-testid=onboarding-dialog]')")
    return s, took


def open_request(s, name):
    row = s.wait_element(xpath=f"//*[@data-testid='request-row'][.//*[normalize-space(text())='{name}']]", timeout=30)
    row.click()
    s.wait_for("return !!document.querySelector('[data-testid=request-editor]')")


def ctrl(s, key):
    s.press(KEYS["Control"], key)


def menu_figures(s, page, entry):
    """Medians of Ctrl+K until an `entry` shows, and of one key typed at once
    into the menu's field; Escape closes the menu after each."""
    opens, keys = [], []
    for _ in range(RUNS):
        opens.append(page.probe("keydown", {"sel": entry}, lambda: ctrl(s, "k")))
        keys.append(page.probe("keydown", None, lambda: s.press("9")))
        s.press("\ue00c")
        s.wait_for(f"return document.querySelectorAll({json.dumps(entry)}).length === 0")
    return median(opens), median(keys)


def send_and_measure(s, page, tree=True):
    s.execute("window.__gaps.start()")
    s.execute("window.__probe('keydown', arguments[0])", {"sel": "[data-testid=status-row]"})
    t_status = None
    t_tree = None
    t0 = time.monotonic()
    ctrl(s, KEYS["Enter"])
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        got = s.execute("return window.__bench.result")
        if got is not None:
            t_status = float(got)
            break
        time.sleep(0.02)
    if tree:
        s.wait_for("return document.querySelector('[data-testid=json-tree] [data-tree-line]') !== null", timeout=120)
        t_tree = (time.monotonic() - t0) * 1000
    gap = s.execute("return window.__gaps.stop()")
    return t_status, t_tree, float(gap)


def run_program(binary, tool, work, servers):
    server, base = servers
    figures = {}
    home = os.path.join(work, "program")
    # Requests 0-9 answer a few bytes, 10 one megabyte, 11 fifty.
    urls = [f"{base}/tiny"] * 10 + [f"{base}/one-mb", f"{base}/fifty-mb"]
    data = seed(tool, home, urls)
    env = program_env(home)
    with Driver(env=env) as driver:
        s, _ = start(driver, binary)
        page = Page(s)
        proc_pid = None

        # Tiny send, key to status; each run in a tab that has shown no answer yet.
        tiny = []
        for i in range(min(RUNS, 10)):
            open_request(s, f"Request {i}")
            url = s.find_all(css="input[placeholder='Enter request URL...']")[0]
            url.click()
            tiny.append(page.probe("keydown", {"sel": "[data-testid=status-row]"}, lambda: ctrl(s, KEYS["Enter"])))
        figures["tiny send"] = median(tiny)

        # Typing in the URL field.
        url = s.find_all(css="input[placeholder='Enter request URL...']")[0]
        url.click()
        typed = [page.probe("keydown", None, lambda: s.press("x")) for _ in range(KEYS_TYPED)]
        figures["typing median"] = median(typed)
        figures["typing worst"] = max(typed)

        # Palette open and one filter key.
        opens, filters = [], []
        for _ in range(RUNS):
            opens.append(page.probe("keydown", {"sel": "[cmdk-item]"}, lambda: ctrl(s, "k")))
            filters.append(page.probe("keydown", None, lambda: s.press("9")))
            s.press("\ue00c")  # Escape
            s.wait_for("return document.querySelectorAll('[cmdk-item]').length === 0")
        figures["palette open"] = median(opens)
        figures["palette filter key"] = median(filters)

        # Twenty tabs, then switches between them.
        for i in range(20, 40):
            open_request(s, f"Request {i}")
        tabs = s.find_all(css="[data-tab-id]")
        switches = []
        for i in range(min(len(tabs), 20)):
            tab = tabs[(i * 7) % len(tabs)]
            tid = tab.attribute("data-tab-id")
            check = {"sel": f'[data-tab-id="{tid}"]', "attr": "data-active", "value": "true"}
            switches.append(page.probe("mousedown", check, tab.click))
        figures["tab switch"] = median(switches)

        # One megabyte, then fifty.
        open_request(s, "Request 10")
        st, tr, gap = send_and_measure(s, page)
        figures["1 MB status"], figures["1 MB tree"], figures["1 MB frame gap"] = st, tr, gap

        pid = find_program_pid(binary, driver)
        before = memory_kib(pid)[0] if pid else 0
        open_request(s, "Request 11")
        peak = [before]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                peak.append(memory_kib(pid)[0])
                time.sleep(0.2)

        sampler = threading.Thread(target=sample, daemon=True)
        if pid:
            sampler.start()
        st, tr, gap = send_and_measure(s, page)
        stop.set()
        figures["50 MB status"], figures["50 MB tree"], figures["50 MB frame gap"] = st, tr, gap
        if pid:
            sampler.join()
            time.sleep(pick(10, 1))
            figures["50 MB growth peak MiB"] = (max(peak) - before) / 1024
            figures["50 MB growth after 10 s MiB"] = (memory_kib(pid)[0] - before) / 1024
        s.close()

    # Start-up with the fifty-megabyte history row, and with the same data without it.
    def start_time(data_home):
        times = []
        for _ in range(RUNS):
            with Driver(env=program_env(data_home)) as d:
                s2, took = start(d, binary)
                times.append(took)
                s2.close()
        return median(times)

    figures["start with 50 MB history"] = start_time(home)
    plain = os.path.join(work, "plain")
    shutil.copytree(home, plain)
    db = sqlite3.connect(os.path.join(plain, ".local", "share", "app.tavelin.desktop", "tavelin.db"))
    db.execute("DELETE FROM request_history WHERE length(response_body) > 10000000")
    db.commit()
    db.execute("VACUUM")
    db.close()
    figures["start without it"] = start_time(plain)

    # Memory five seconds after start on an empty data folder.
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    with Driver(env=program_env(empty)) as d:
        s3, _ = start(d, binary)
        time.sleep(pick(5, 1))
        pid = find_program_pid(binary, d)
        figures["PSS 5 s after start MiB"] = memory_kib(pid)[0] / 1024 if pid else float("nan")
        s3.close()
    return figures


def find_program_pid(binary, driver):
    """The program's process under this run's driver: on a shared machine
    other runs may have processes of the same name."""
    name = os.path.basename(binary)[:15]
    for p in children(driver.proc.pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip() == name:
                    return p
        except OSError:
            pass
    return None


def run_bare(bare, work):
    figures = {}
    env = program_env(os.path.join(work, "bare"))
    with Driver(env=env) as driver:
        s = driver.session(bare)
        s.wait_for("return document.readyState === 'complete' && !!document.getElementById('url')")
        page = Page(s)
        s.find_all(css="#url")[0].click()
        typed = [page.probe("keydown", None, lambda: s.press("x")) for _ in range(KEYS_TYPED)]
        figures["typing median"] = median(typed)
        figures["typing worst"] = max(typed)
        tabs = s.find_all(css="[data-tab-id]")
        switches = []
        for i in range(20):
            tab = tabs[(i * 7) % len(tabs)]
            tid = tab.attribute("data-tab-id")
            switches.append(page.probe("mousedown", {"sel": f'[data-tab-id="{tid}"]', "attr": "data-active", "value": "true"}, tab.click))
        figures["tab switch"] = median(switches)
        # The menu over a backdrop: shown by Ctrl+K, then one key in its field.
        figures["menu open"], figures["menu key"] = menu_figures(s, page, "#lines .line")
        time.sleep(pick(5, 1))
        pid = find_program_pid(bare, driver)
        figures["PSS 5 s after start MiB"] = memory_kib(pid)[0] / 1024 if pid else float("nan")
        s.close()
    return figures


def curl_figures(base):
    out = {}

    def timed(cmd):
        times = []
        for _ in range(RUNS):
            t0 = time.monotonic()
            subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
            times.append((time.monotonic() - t0) * 1000)
        return median(times)

    out["tiny"] = timed(f"curl -s -o /dev/null {base}/tiny")
    out["1 MB"] = timed(f"curl -s -o /dev/null {base}/one-mb")
    out["1 MB json.load"] = timed(f"curl -s {base}/one-mb | python3 -c 'import json,sys; json.load(sys.stdin)'")
    out["50 MB"] = timed(f"curl -s -o /dev/null {base}/fifty-mb")
    out["50 MB json.load"] = timed(f"curl -s {base}/fifty-mb | python3 -c 'import json,sys; json.load(sys.stdin)'")
    return out


def main():
    binary, tool, bare = sys.argv[1:4]
    bodies = {"/tiny": b'{"ok":true}', "/one-mb": json_body(ONE_MB), "/fifty-mb": json_body(FIFTY_MB)}
    servers = serve(bodies)
    work = tempfile.mkdtemp(prefix="tavelin-window-bench-")
    try:
        curl = curl_figures(servers[1])
        bare_f = run_bare(bare, work)
        prog = run_program(binary, tool, work, servers)
    finally:
        servers[0].shutdown()
        shutil.rmtree(work, ignore_errors=True)

    rows = [
        ("50 MB JSON: Ctrl+Enter -> status row", fmt(prog["50 MB status"]), f"curl -o /dev/null {fmt(curl['50 MB'])}", "< 1.0 s"),
        ("50 MB JSON: Ctrl+Enter -> first tree rows", fmt(prog["50 MB tree"]), f"curl | json.load {fmt(curl['50 MB json.load'])}", "< 0.3x baseline"),
        ("50 MB JSON: longest frame gap", fmt(prog["50 MB frame gap"]), "", "< 50 ms"),
        ("50 MB JSON: memory growth at peak / 10 s later", f"{prog.get('50 MB growth peak MiB', float('nan')):.0f} / {prog.get('50 MB growth after 10 s MiB', float('nan')):.0f} MiB", "body 50 MiB", "< 4x / < 2x body"),
        ("1 MB JSON: Ctrl+Enter -> tree", fmt(prog["1 MB tree"]), f"curl {fmt(curl['1 MB'])}, | json.load {fmt(curl['1 MB json.load'])}", "< curl + 50 ms"),
        ("1 MB JSON: longest frame gap", fmt(prog["1 MB frame gap"]), "", "< 50 ms"),
        ("Start-up after a 50 MB send", fmt(prog["start with 50 MB history"]), f"without it {fmt(prog['start without it'])}", "< 1.1x"),
        ("Typing in the URL field, 2,000 requests: key -> frame median / worst", f"{fmt(prog['typing median'])} / {fmt(prog['typing worst'])}", f"bare {fmt(bare_f['typing median'])} / {fmt(bare_f['typing worst'])}", "< 2x bare / < 50 ms"),
        ("Tab switch, median", fmt(prog["tab switch"]), f"bare {fmt(bare_f['tab switch'])}", "< 30 ms"),
        ("Ctrl+K with 2,000 requests", fmt(prog["palette open"]), "", "< 50 ms"),
        ("Palette: one filter key", fmt(prog["palette filter key"]), "", "< 30 ms"),
        ("A tiny send: key -> status", fmt(prog["tiny send"]), f"curl {fmt(curl['tiny'])}", "< curl + 30 ms"),
        ("PSS 5 s after start, empty data folder", f"{prog['PSS 5 s after start MiB']:.0f} MiB", f"bare {bare_f['PSS 5 s after start MiB']:.0f} MiB", "< 1.25x bare"),
    ]
    width = max(len(r[0]) for r in rows)
    print(f"{'Measure':<{width}}  {'Tavelin':>16}  {'Same-run baseline':<34}  Goal")
    for name, ours, base, goal in rows:
        print(f"{name:<{width}}  {ours:>16}  {base:<34}  {goal}")


if __name__ == "__main__":
    main()
