"""Sync figures of the real program against the loopback test sync server.

    bench/sync.sh            (builds the automation build, then runs this)

Every figure of the program is measured in its real window (the automation
build, driven through WebKitWebDriver under Xvfb) against
tests/sync/fault_server.py on loopback (with no fault set), and printed
beside a baseline taken in the same run:

1. First sync of 5,000 pending requests (a fresh database, then a sign-in
   in the window, which starts the first cycle: pull, push in slices of 25,
   marks), from the status turning "syncing" to its end, beside the same
   HTTP traffic sent by Python's HTTP client (5,000 operations pushed in
   slices of 25, then one pull of all), with the longest gaps of an
   animation-frame and a 10 ms timer heartbeat.
2. A quiet cycle (nothing to push, nothing new to pull), "Sync Now" pressed
   again and again: on a second window whose account holds next to
   nothing, and on the first window right after its 5,000-row push, whose
   pulls reach back over its own pushes (see NOTE on the look-back).
3. `list_workspaces` (a store command) sent from the page every 50 ms while
   cycles run, beside the same command on the idle window.
4. A pull of 50,000 operations of another device (about 35 MB), pushed to
   the account by Python beforehand: the cycle's time beside Python's pull
   of the same answer, the longest frame and timer gaps, and the store
   command's round trips during it.
5. Quiet cycles right after that pull, the 50,000 operations pushed in the
   last minutes and already applied: time and bytes sent and received per
   cycle, beside Python's pull that reaches back ten minutes.
6. Floor: the heartbeat's longest gaps in the same window with nothing
   running, so that the gaps above can be read against this machine.

TAVELIN_BENCH_SMOKE=1 runs every step once with small sizes.

Each program session checks that its sign-in and pushes reached the bench
server (and not the default address), so a figure cannot come from a cycle
that failed at once.

A benchmark, not a test: it prints figures and asserts nothing.
"""

import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from webdriver import Driver, program_env  # noqa: E402
from window import Window  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "bench"))
from smoke import pick  # noqa: E402

OPERATIONS = pick(5000, 200)
BIG_PULL = pick(50000, 2000)
QUIET_CYCLES = pick(15, 2)
# Operations stamped by the server within this long before a pull are read
# again by the next one (the pull position's margin, and the server's Date
# header being whole seconds): the big pull is sent after it.
SETTLE_S = 7
PAGE_READY = "return document.readyState === 'complete' && '__TAVELIN_IPC__' in window"
PASSWORD = "bench password"
EMAIL = "bench@example.test"
QUIET_EMAIL = "quiet@example.test"
SIGN_IN_BUTTON = "button[title='Sign in to enable cloud sync']"


def data_dir(home):
    return os.path.join(home, ".local", "share", "app.tavelin.desktop")


class Server:
    def __enter__(self):
        script = os.path.join(ROOT, "tests", "sync", "fault_server.py")
        self.proc = subprocess.Popen(["python3", script,
                                      "--user", f"{EMAIL}:{PASSWORD}:Bench",
                                      "--user", f"{QUIET_EMAIL}:{PASSWORD}:Quiet"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = f"http://127.0.0.1:{self.proc.stdout.readline().strip()}"
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)

    def raw(self, path, body=None, token=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, method="GET" if body is None else "POST")
        req.add_header("Content-Type", "application/json")
        if token:
            req.add_header("Authorization", f"Bearer {token}")
        with self.opener.open(req, timeout=600) as resp:
            return resp.read()

    def post(self, path, body, token=None):
        return json.loads(self.raw(path, body, token))

    def token(self, email):
        return self.post("/api/auth/signin", {"email": email, "password": PASSWORD})["token"]

    def held(self, email):
        return len(json.loads(self.raw("/_ops?email=" + email))["operations"])

    def stats(self):
        return json.loads(self.raw("/_stats"))["requests"]

    def requests_seen(self, path):
        return sum(1 for r in self.stats() if r["path"] == path)

    def transfer(self, since_index):
        """Bytes of sync requests and answers (bodies) after the first `since_index` answers."""
        seen = [r for r in self.stats()[since_index:] if r["path"].startswith("/api/sync/")]
        return sum(r["bytes"] + r["received"] for r in seen), len(seen)


def request_data(i, rid, workspace, collection, padding):
    """A request as another device pushes it: about 700 bytes of JSON."""
    return {"id": rid, "workspaceId": workspace, "collectionId": collection, "name": f"Request {i}",
            "method": "POST", "url": f"https://api.example.test/items/{i}?page=1",
            "headers": [{"key": "Accept", "value": "application/json", "enabled": True},
                        {"key": "X-Trace", "value": padding, "enabled": True}],
            "params": [{"key": "page", "value": "1", "enabled": True}],
            "body": '{"name": "item %d", "tags": ["a", "b"], "note": "%s"}' % (i, padding),
            "bodyType": "json", "auth": {"type": "none"}, "preScript": "", "sortOrder": i,
            "createdAt": 1718000000000 + i, "updatedAt": 1718000000000 + i, "deletedAt": None}


def baseline_first_sync(server):
    token = server.post("/api/auth/signup", {"email": "floor@example.test", "password": "x" * 8, "name": "F"})["token"]
    ops = [{"entityType": "request", "entityId": f"r{i}", "action": "update",
            "data": {"id": f"r{i}", "name": f"Request {i}", "url": "https://api.example.test/items"},
            "timestamp": "2024-06-10T06:13:20.123+00:00", "clientId": "floor"} for i in range(OPERATIONS)]
    start = time.perf_counter()
    for i in range(0, OPERATIONS, 25):
        server.post("/api/sync/push", {"operations": ops[i:i + 25]}, token)
    pulled = server.post("/api/sync/pull", {}, token)["operations"]
    return (time.perf_counter() - start) * 1000, len(pulled)


def push_other_device(server, email, count):
    """`count` operations of another device (a workspace, a collection and
    requests in it) pushed to `email`'s account; answers their byte size."""
    token = server.token(email)
    ws, col = str(uuid.uuid4()), str(uuid.uuid4())
    stamp = "2024-06-10T06:13:20.123+00:00"
    ops = [{"entityType": "workspace", "entityId": ws, "action": "update", "timestamp": stamp, "clientId": "laptop",
            "data": {"id": ws, "name": "Pulled", "description": None, "createdAt": 1, "updatedAt": 1, "deletedAt": None}},
           {"entityType": "collection", "entityId": col, "action": "update", "timestamp": stamp, "clientId": "laptop",
            "data": {"id": col, "workspaceId": ws, "name": "Pulled API", "parentId": None, "sortOrder": 0,
                     "createdAt": 1, "updatedAt": 1, "deletedAt": None}}]
    padding = "trace-0001"
    for i in range(count - 2):
        rid = str(uuid.uuid4())
        ops.append({"entityType": "request", "entityId": rid, "action": "update", "timestamp": stamp,
                    "clientId": "laptop", "data": request_data(i, rid, ws, col, padding)})
    size = len(json.dumps({"operations": ops}))
    for i in range(0, len(ops), 1000):
        server.post("/api/sync/push", {"operations": ops[i:i + 1000]}, token)
    return ws, size


def baseline_pull(server, email):
    """Python's pull of everything the account holds: the HTTP traffic of
    the big pull, the answer read and parsed."""
    token = server.token(email)
    start = time.perf_counter()
    answer = server.raw("/api/sync/pull", {}, token)
    ops = json.loads(answer)["operations"]
    return (time.perf_counter() - start) * 1000, len(ops), len(answer)


def baseline_quiet(server, email, n=QUIET_CYCLES):
    """Python's HTTP traffic of a quiet cycle: one pull reaching back ten
    minutes, as the program's does (nothing to push), `n` times; the
    answers read and parsed. Answers the times in ms and the operations
    each pull brought."""
    token = server.token(email)
    times, count = [], 0
    for _ in range(n):
        since = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(time.time() - 600))
        start = time.perf_counter()
        count = len(json.loads(server.raw("/api/sync/pull", {"since": since}, token))["operations"])
        times.append((time.perf_counter() - start) * 1000)
    return times, count


# Records, in the page, every change of the status button's state, the
# longest gaps of an animation-frame and a 10 ms timer heartbeat, and (while
# sampling) the round trips of `list_workspaces` sent every 50 ms.
PROBE = """
const w = window;
w.__bench = { transitions: [], frameGap: 0, timerGap: 0, samples: [], sampling: false };
let last = null;
const read = () => {
  const el = document.querySelector('[data-testid="sync-status-button"]');
  const st = el ? el.dataset.status + '|' + el.getAttribute('aria-label') : 'none';
  if (st !== last) { last = st; w.__bench.transitions.push([performance.now(), st]); }
};
new MutationObserver(read).observe(document.body, { subtree: true, childList: true, attributes: true });
read();
let prevFrame = performance.now();
const frame = (t) => { w.__bench.frameGap = Math.max(w.__bench.frameGap, t - prevFrame); prevFrame = t; requestAnimationFrame(frame); };
requestAnimationFrame(frame);
let prevTick = performance.now();
setInterval(() => { const t = performance.now(); w.__bench.timerGap = Math.max(w.__bench.timerGap, t - prevTick); prevTick = t; }, 10);
w.__benchSample = async () => {
  w.__bench.sampling = true;
  while (w.__bench.sampling) {
    const t = performance.now();
    await w.__TAVELIN_IPC__.invoke('list_workspaces', {});
    w.__bench.samples.push(performance.now() - t);
    await new Promise((r) => setTimeout(r, 50));
  }
};
return true;
"""

RESET_GAPS = ("window.__bench.frameGap = 0; window.__bench.timerGap = 0; window.__bench.transitions = []; "
              "window.__bench.samples = []; return true")


def cycle_span(transitions):
    """From the first "syncing" to the state after it, in ms."""
    start = next((t for t, st in transitions if st.startswith("syncing")), None)
    if start is None:
        return None
    end = next((t for t, st in transitions if t > start and not st.startswith("syncing")), None)
    return None if end is None else end - start


def end_state(transitions):
    return next((st for t, st in reversed(transitions) if not st.startswith("syncing")), None)


def call(s, command, args=None):
    got = s.invoke(command, args or {})
    if not got["ok"]:
        raise RuntimeError(f"{command}: {got}")
    return got["value"]


def open_at(s, server):
    """The window pointed at the bench server, the first-run dialog done.

    A new page stores the default address when none is stored, by a call
    of its own that may land after ours: the address is set once the page
    has stored its own, and checked after the reload that makes the sync
    client read it."""
    deadline = time.monotonic() + 30
    while call(s, "get_api_url") in (None, "") and time.monotonic() < deadline:
        time.sleep(0.1)
    call(s, "set_api_url", {"url": server.url})
    s.execute("localStorage.setItem('tavelin-onboarding-complete', '1'); location.reload(); return true")
    s.wait_for(PAGE_READY)
    Window(s).testid("frame")
    time.sleep(1.0)
    if call(s, "get_api_url") != server.url:
        raise RuntimeError("the window did not keep the bench server's address")
    s.execute(PROBE)


def sign_in(s, server, email, timeout=600):
    """Signs in through the account dialog and waits for the first cycle."""
    w = Window(s)
    before = server.requests_seen("/api/auth/signin")
    s.wait_element(css=SIGN_IN_BUTTON).click()
    w.placeholder("you@example.com", within="account-dialog").type(email)
    w.placeholder("••••••••", within="account-dialog").type(PASSWORD)
    s.execute(RESET_GAPS)
    w.button("Sign In", within="account-dialog").click()
    w.until(lambda: cycle_span(s.execute("return window.__bench.transitions")) is not None, "the first sync ends",
            timeout=timeout)
    if server.requests_seen("/api/auth/signin") <= before:
        raise RuntimeError("the sign-in did not reach the bench server")
    got = s.execute("return window.__bench")
    return cycle_span(got["transitions"]), got["frameGap"], got["timerGap"], end_state(got["transitions"])


def open_panel(s):
    w = Window(s)
    w.testid("sync-status-button").click()
    w.testid("sync-panel")


CLICK_SYNC = """const button = [...document.querySelectorAll('[data-testid="sync-panel"] button')]
                  .find(b => b.textContent === 'Sync Now');
                button.click(); return true"""
TIME_COMMAND = """const done = arguments[0]; const t = performance.now();
                  window.__TAVELIN_IPC__.invoke('list_workspaces', {}).then(() => done(performance.now() - t));"""


def one_cycle(s, timeout=60, sample=True):
    """Presses "Sync Now" and waits for the cycle's end; answers (span,
    frame gap, timer gap, list_workspaces round trips during it, end state)."""
    w = Window(s)
    w.until(lambda: w.button("Sync Now", within="sync-panel").prop("disabled") is False, "the panel is idle",
            timeout=timeout)
    s.execute(RESET_GAPS)
    if sample:
        s.execute("window.__benchSample(); return true")
    s.execute(CLICK_SYNC)
    w.until(lambda: cycle_span(s.execute("return window.__bench.transitions")) is not None, "the cycle ends",
            timeout=timeout)
    s.execute("window.__bench.sampling = false; return true")
    time.sleep(0.1)
    got = s.execute("return window.__bench")
    return cycle_span(got["transitions"]), got["frameGap"], got["timerGap"], got["samples"], end_state(got["transitions"])


def idle_command(s, n=15):
    return [s.execute_async(TIME_COMMAND) for _ in range(n)]


def quiet_cycles(s, n=QUIET_CYCLES, server=None):
    """`n` cycles; with `server`, also the bytes each moved (requests and answers)."""
    spans, gaps, during, sizes = [], [], [], []
    for _ in range(n):
        before = len(server.stats()) if server else 0
        span, gap, _timer, samples, _end = one_cycle(s)
        spans.append(span)
        gaps.append(gap)
        during += samples
        if server:
            sizes.append(server.transfer(before)[0])
    return (spans, gaps, during, sizes) if server else (spans, gaps, during)


def idle_gaps(s):
    """The heartbeat's longest gaps over 2 s with nothing running: the floor
    this machine sets for the gaps measured during a sync."""
    s.execute(RESET_GAPS)
    s.execute_async("const done = arguments[0]; setTimeout(() => done(true), 2000)")
    got = s.execute("return window.__bench")
    return got["frameGap"], got["timerGap"]


def fmt(values, digits=1):
    if not values:
        return "none"
    return (f"median {statistics.median(values):.{digits}f} ms, max {max(values):.{digits}f} ms "
            f"({len(values)})")


def uptime():
    try:
        return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "uptime unavailable"


def main():
    binary = os.path.abspath(sys.argv[1])
    homes = []
    print(f"load at start: {uptime()}", flush=True)
    try:
        with Server() as server:
            floor_ms, pulled = baseline_first_sync(server)
            print(f"baseline, Python HTTP client on loopback: push {OPERATIONS} operations in slices of 25 "
                  f"+ pull {pulled}: {floor_ms:.0f} ms", flush=True)

            # ---- A quiet cycle whose pulls reach back over next to nothing.
            home = tempfile.mkdtemp(prefix="tavelin-bench-sync-q-")
            homes.append(home)
            with Driver(env=program_env(home)) as driver, driver.session(binary) as s:
                s.wait_for(PAGE_READY)
                open_at(s, server)
                sign_in(s, server, QUIET_EMAIL)
                open_panel(s)
                one_cycle(s, sample=False)
                spans, gaps, during, sizes = quiet_cycles(s, server=server)
                idle = idle_command(s)
                base, count = baseline_quiet(server, QUIET_EMAIL)
                print(f"quiet cycle, nothing pending, next to nothing in the pull's look-back ({len(spans)} cycles): "
                      f"{fmt(spans)}; transfer max {max(sizes)} bytes; longest frame gap {max(gaps):.0f} ms; "
                      f"baseline, Python's pull of the same {count} operations: {fmt(base)}", flush=True)
                print(f"  list_workspaces round trip: idle {fmt(idle, 2)}; during these cycles {fmt(during, 2)}",
                      flush=True)

            # ---- The first sync of 5,000 pending rows, then quiet cycles
            # whose pulls reach back over those pushes.
            home = tempfile.mkdtemp(prefix="tavelin-bench-sync-")
            homes.append(home)
            with Driver(env=program_env(home)) as driver, driver.session(binary) as s:
                s.wait_for(PAGE_READY)
                open_at(s, server)
                workspace = call(s, "list_workspaces")[0]["id"]
                collection = call(s, "create_collection", {"workspaceId": workspace, "name": "Bench", "parentId": None})["id"]
                # Written beside the running program in one transaction:
                # through the store commands each row would cost one durable
                # commit, which measures the disk, not the sync.
                db = sqlite3.connect(os.path.join(data_dir(home), "tavelin.db"), timeout=30)
                now = int(time.time() * 1000)
                with db:
                    db.executemany(
                        "INSERT INTO requests (id, collection_id, workspace_id, name, url, sort_order, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, 'https://api.example.test/items', ?, ?, ?)",
                        [(str(uuid.uuid4()), collection, workspace, f"Request {i}", i, now, now)
                         for i in range(OPERATIONS - 2)])
                db.close()
                pending = call(s, "get_sync_status")["pendingCount"]
                held_before = server.held(EMAIL)
                span, frame_gap, timer_gap, end = sign_in(s, server, EMAIL)
                arrived = server.held(EMAIL) - held_before
                print(f"first sync in the program, {pending} pending: {span:.0f} ms ({span / floor_ms:.2f}x the "
                      f"baseline; ended {end}; the server took {arrived} operations); longest frame gap "
                      f"{frame_gap:.0f} ms, longest 10 ms timer gap {timer_gap:.0f} ms", flush=True)
                if arrived < pending:
                    print("  WARNING: the server holds fewer operations than were pending", flush=True)

                open_panel(s)
                spans, gaps, during, sizes = quiet_cycles(s, server=server)
                idle = idle_command(s)
                base, count = baseline_quiet(server, EMAIL, 5)
                print(f"quiet cycle right after that push ({len(spans)} cycles; this device's {arrived} operations "
                      f"pushed just before): {fmt(spans)}; first {spans[0]:.0f} ms; transfer first {sizes[0]} bytes, "
                      f"then max {max(sizes[1:] or [0])} bytes; "
                      f"longest frame gap {max(gaps):.0f} ms; baseline, Python's pull of the same {count} "
                      f"operations: {fmt(base)}", flush=True)
                print(f"  list_workspaces round trip: idle {fmt(idle, 2)}; during these cycles {fmt(during, 2)}",
                      flush=True)

                # ---- A pull of 50,000 operations of another device.
                pulled_ws, size = push_other_device(server, EMAIL, BIG_PULL)
                base_ms, base_ops, base_bytes = baseline_pull(server, EMAIL)
                time.sleep(SETTLE_S)
                print(f"baseline, Python HTTP client: pull of {base_ops} operations ({base_bytes / 1e6:.1f} MB; "
                      f"{BIG_PULL} of another device, {size / 1e6:.1f} MB) read and parsed: {base_ms:.0f} ms",
                      flush=True)
                span, frame_gap, timer_gap, samples, end = one_cycle(s, timeout=900)
                db = sqlite3.connect("file:%s?mode=ro" % os.path.join(data_dir(home), "tavelin.db"), uri=True)
                stored = db.execute("SELECT COUNT(*) FROM requests WHERE workspace_id = ?", (pulled_ws,)).fetchone()[0]
                db.close()
                print(f"pull of {BIG_PULL} operations of another device in the program: {span:.0f} ms "
                      f"({span / base_ms:.2f}x the baseline; ended {end}; {stored} requests stored); "
                      f"longest frame gap {frame_gap:.0f} ms, longest 10 ms timer gap {timer_gap:.0f} ms", flush=True)
                print(f"  list_workspaces round trip during the pull: {fmt(samples, 1)}", flush=True)

                spans, gaps, during, sizes = quiet_cycles(s, server=server)
                base, count = baseline_quiet(server, EMAIL, 1)
                print(f"quiet cycle right after the big pull ({len(spans)} cycles; {BIG_PULL} operations of another "
                      f"device pushed in the last minutes, applied): {fmt(spans)}; first {spans[0]:.0f} ms; "
                      f"transfer per cycle: first {sizes[0]} bytes, max {max(sizes)} bytes; longest frame gap "
                      f"{max(gaps):.0f} ms; list_workspaces during them {fmt(during, 1)}; baseline, Python's pull "
                      f"reaching back 10 minutes ({count} operations, as every quiet cycle pulled before): "
                      f"{base[0]:.0f} ms", flush=True)

                frame_floor, timer_floor = idle_gaps(s)
                print(f"floor, the same window idle for 2 s: longest frame gap {frame_floor:.0f} ms, "
                      f"longest 10 ms timer gap {timer_floor:.0f} ms")
    finally:
        for home in homes:
            shutil.rmtree(home, ignore_errors=True)
    print(f"load at end: {uptime()}")


if __name__ == "__main__":
    main()
