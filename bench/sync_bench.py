"""Sync figures of the real program against the loopback test sync server.

    bench/sync.sh            (builds the automation build, then runs this)

1. Baseline: the same traffic without the program (Python's HTTP client on
   loopback): 5,000 operations pushed in slices of 25, then one pull of all.
2. First sync: 5,000 pending requests in a fresh database, then a sign-in
   in the window, which starts the first cycle (push in slices, pull, apply).
   Measured in the page from the status turning "syncing" to "idle", with
   the longest gap between animation frames and between 10 ms timer ticks.
3. Steady cycle: nothing pending, "Sync Now" pressed repeatedly; the cycle's
   time, and `list_workspaces` (a store command) timed while cycles run
   beside the same command on an idle window.
4. Floor: the heartbeat's longest gaps in the same window with nothing
   running, so that the gaps above can be read against this machine.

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

OPERATIONS = 5000
STEADY_CYCLES = 15
PAGE_READY = "return document.readyState === 'complete' && '__TAVELIN_IPC__' in window"
EMAIL, PASSWORD = "bench@example.test", "bench password"


class Server:
    def __enter__(self):
        script = os.path.join(ROOT, "tests", "servers", "sync_server.py")
        self.proc = subprocess.Popen(["python3", script, "--watch-stdin", "--user", f"{EMAIL}:{PASSWORD}:Bench"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = f"http://127.0.0.1:{self.proc.stdout.readline().strip()}"
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)

    def post(self, path, body, token=None):
        req = urllib.request.Request(self.url + path, data=json.dumps(body).encode(), method="POST")
        req.add_header("Content-Type", "application/json")
        if token:
            req.add_header("Authorization", f"Bearer {token}")
        with urllib.request.urlopen(req, timeout=60) as resp:
            return json.loads(resp.read())


def baseline(server):
    token = server.post("/api/auth/signup", {"email": "floor@example.test", "password": "x" * 8, "name": "F"})["token"]
    ops = [{"entityType": "request", "entityId": f"r{i}", "action": "update",
            "data": {"id": f"r{i}", "name": f"Request {i}", "url": "https://api.example.test/items"},
            "timestamp": "2024-06-10T06:13:20.123+00:00", "clientId": "floor"} for i in range(OPERATIONS)]
    start = time.perf_counter()
    for i in range(0, OPERATIONS, 25):
        server.post("/api/sync/push", {"operations": ops[i:i + 25]}, token)
    pulled = server.post("/api/sync/pull", {}, token)["operations"]
    return (time.perf_counter() - start) * 1000, len(pulled)


# Records, in the page, every change of the status button's state and the
# longest gaps of an animation-frame and a 10 ms timer heartbeat.
PROBE = """
const w = window;
w.__bench = { transitions: [], frameGap: 0, timerGap: 0 };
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
return true;
"""

RESET_GAPS = "window.__bench.frameGap = 0; window.__bench.timerGap = 0; window.__bench.transitions = []; return true"


def cycle_span(transitions):
    """From the first "syncing" to the "idle" after it, in ms."""
    start = next((t for t, st in transitions if st.startswith("syncing")), None)
    if start is None:
        return None
    end = next((t for t, st in transitions if t > start and st.startswith("idle")), None)
    return None if end is None else end - start


def call(s, command, args=None):
    got = s.invoke(command, args or {})
    if not got["ok"]:
        raise RuntimeError(f"{command}: {got}")
    return got["value"]


def first_sync(s, server, data_dir):
    w = Window(s)
    call(s, "set_api_url", {"url": server.url})
    s.execute("localStorage.setItem('tavelin-onboarding-complete', '1'); location.reload(); return true")
    s.wait_for(PAGE_READY)
    w.testid("frame")
    workspace = call(s, "list_workspaces")[0]["id"]
    collection = call(s, "create_collection", {"workspaceId": workspace, "name": "Bench", "parentId": None})["id"]
    # Written beside the running program in one transaction: through the
    # store commands each row would cost one durable commit, which measures
    # the disk, not the sync.
    db = sqlite3.connect(os.path.join(data_dir, "tavelin.db"), timeout=30)
    now = int(time.time() * 1000)
    with db:
        db.executemany(
            "INSERT INTO requests (id, collection_id, workspace_id, name, url, sort_order, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, 'https://api.example.test/items', ?, ?, ?)",
            [(str(uuid.uuid4()), collection, workspace, f"Request {i}", i, now, now) for i in range(OPERATIONS - 2)])
    db.close()
    pending = call(s, "get_sync_status")["pendingCount"]
    s.execute(PROBE)
    s.wait_element(css="button[title='Sign in to enable cloud sync']").click()
    w.placeholder("you@example.com", within="account-dialog").type(EMAIL)
    w.placeholder("••••••••", within="account-dialog").type(PASSWORD)
    s.execute(RESET_GAPS)
    w.button("Sign In", within="account-dialog").click()
    w.until(lambda: cycle_span(s.execute("return window.__bench.transitions")) is not None, "the first sync ends", timeout=600)
    got = s.execute("return window.__bench")
    return pending, cycle_span(got["transitions"]), got["frameGap"], got["timerGap"]


def steady(s):
    w = Window(s)
    w.testid("sync-status-button").click()
    w.testid("sync-panel")
    spans, frame_gaps, during, idle = [], [], [], []
    time_command = """const done = arguments[0]; const t = performance.now();
                      window.__TAVELIN_IPC__.invoke('list_workspaces', {}).then(() => done(performance.now() - t));"""
    for _ in range(STEADY_CYCLES):
        w.until(lambda: w.button("Sync Now", within="sync-panel").prop("disabled") is False, "the panel is idle")
        idle.append(s.execute_async(time_command))
        s.execute(RESET_GAPS)
        # The click and the command leave together; the command lands while the cycle runs.
        during.append(s.execute_async(
            """const done = arguments[0];
               const button = [...document.querySelectorAll('[data-testid="sync-panel"] button')].find(b => b.textContent === 'Sync Now');
               button.click();
               const t = performance.now();
               window.__TAVELIN_IPC__.invoke('list_workspaces', {}).then(() => done(performance.now() - t));"""))
        w.until(lambda: cycle_span(s.execute("return window.__bench.transitions")) is not None, "the cycle ends", timeout=60)
        got = s.execute("return window.__bench")
        spans.append(cycle_span(got["transitions"]))
        frame_gaps.append(got["frameGap"])
    return spans, frame_gaps, during, idle


def idle_gaps(s):
    """The heartbeat's longest gaps over 2 s with nothing running: the floor
    this machine sets for the gaps measured during a sync."""
    s.execute(RESET_GAPS)
    s.execute_async("const done = arguments[0]; setTimeout(() => done(true), 2000)")
    got = s.execute("return window.__bench")
    return got["frameGap"], got["timerGap"]


def main():
    binary = os.path.abspath(sys.argv[1])
    home = tempfile.mkdtemp(prefix="tavelin-bench-sync-")
    med = statistics.median
    try:
        with Server() as server:
            floor_ms, pulled = baseline(server)
            print(f"baseline, Python HTTP client on loopback: push {OPERATIONS} operations in slices of 25 "
                  f"+ pull {pulled}: {floor_ms:.0f} ms", flush=True)
            env = program_env(home)
            with Driver(env=env) as driver, driver.session(binary) as s:
                s.wait_for(PAGE_READY)
                pending, span, frame_gap, timer_gap = first_sync(s, server, os.path.join(home, ".local", "share", "app.tavelin.desktop"))
                print(f"first sync in the program, {pending} pending: {span:.0f} ms (push in slices, pull, apply); "
                      f"longest frame gap {frame_gap:.0f} ms, longest 10 ms timer gap {timer_gap:.0f} ms", flush=True)
                spans, gaps, during, idle = steady(s)
                print(f"steady cycle, nothing pending ({len(spans)} cycles): median {med(spans):.1f} ms, "
                      f"max {max(spans):.1f} ms; longest frame gap max {max(gaps):.0f} ms")
                print(f"list_workspaces round trip: idle median {med(idle):.2f} ms (max {max(idle):.2f}); "
                      f"during a cycle median {med(during):.2f} ms (max {max(during):.2f})", flush=True)
                frame_floor, timer_floor = idle_gaps(s)
                print(f"floor, the same window idle for 2 s: longest frame gap {frame_floor:.0f} ms, "
                      f"longest 10 ms timer gap {timer_floor:.0f} ms")
    finally:
        shutil.rmtree(home, ignore_errors=True)

if __name__ == "__main__":
    main()
