"""Every interaction within a frame: the program's figure beside its same-run baseline.

Drives the automation build and a bare WebKitGTK window through
WebKitWebDriver (the probes and helpers of window_bench.py) and prints one
table per run: a tiny send, tab switches, the palette with 2,000 requests,
typing in the URL field and the body editor, memory after start and over
1,000 sends, start-up with 10,000 requests and 100,000 history rows and an
auto-save in that store, and the environment editor with 5,000 variables.
Prints figures; asserts nothing.

Run through bench/window.sh frame (a session bus, Xvfb, both builds).
"""

import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_bench import (  # noqa: E402
    KEYS, KEYS_TYPED, RUNS, Driver, Page, ctrl, find_program_pid, fmt, json_body, median, menu_figures, open_request,
    program_env, seed, serve, start,
)
from shell_bench import children, memory_kib  # noqa: E402
import window_bench  # noqa: E402
from smoke import env_int, pick  # noqa: E402

SENDS = env_int("BENCH_SENDS", 1000, 20)
SEND_CHUNK = pick(100, 10)
BIG_REQUESTS = pick(10000, 200)
BIG_HISTORY = pick(100000, 500)
VARIABLES = pick(5000, 50)
DATA = os.path.join(".local", "share", "app.tavelin.desktop")


def kib(pid, key="Pss"):
    """PSS (or RSS) of one process in KiB."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def web_process(pid):
    for p in children(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return p
        except OSError:
            pass
    return None


def tree_kib(pid):
    return memory_kib(pid)[0]


# Clicks Send `n` times in the page, each after the previous send ended.
SEND_LOOP = r"""
const [n, done] = arguments;
const button = () => [...document.querySelectorAll('button')].find((b) => /^(Send|Sending)$/.test(b.textContent.trim()));
let sent = 0;
const next = () => {
  if (sent >= n) return done(sent);
  const b = button();
  if (!b || b.disabled) return setTimeout(next, 1);
  b.click();
  sent++;
  let seenSending = false;
  const t0 = performance.now();
  const wait = () => {
    const now = button();
    const label = now ? now.textContent.trim() : '';
    if (label === 'Sending') seenSending = true;
    if ((seenSending || performance.now() - t0 > 2000) && label === 'Send' && !now.disabled) setTimeout(next, 0);
    else setTimeout(wait, 1);
  };
  wait();
};
next();
"""


def seed_big(home, base):
    """BIG_REQUESTS requests (the first with a tiny URL) and BIG_HISTORY history rows."""
    data = seed_requests(home, [f"{base}/tiny"], BIG_REQUESTS)
    db = sqlite3.connect(os.path.join(data, "tavelin.db"))
    ws, req = db.execute("SELECT workspace_id, id FROM requests LIMIT 1").fetchone()
    now = int(time.time() * 1000)
    base_row = {
        "request_id": req, "workspace_id": ws, "method": "GET", "url": f"{base}/tiny", "request_headers": "{}",
        "request_body": None, "response_status": 200, "response_headers": '{"content-type":"application/json"}',
        "response_body": '{"ok":true}', "response_size": 11, "duration": 3,
    }
    cols = list(base_row) + ["id", "created_at"]
    rows = []
    for i in range(BIG_HISTORY):
        r = dict(base_row, id=str(uuid.uuid4()), created_at=now - i)
        rows.append(tuple(r[c] for c in cols))
    db.executemany(f"INSERT INTO request_history ({','.join(cols)}) VALUES ({','.join('?' * len(cols))})", rows)
    db.commit()
    db.close()
    return data


def seed_requests(home, urls, count):
    saved = window_bench.REQUESTS
    window_bench.REQUESTS = count
    try:
        return seed(TOOL, home, urls)
    finally:
        window_bench.REQUESTS = saved


def add_environment(data, count):
    db = sqlite3.connect(os.path.join(data, "tavelin.db"))
    ws = db.execute("SELECT id FROM workspaces LIMIT 1").fetchone()[0]
    db.close()
    out = os.popen(f"{TOOL} --data-dir {data} create_environment '{json.dumps({'workspaceId': ws, 'name': 'Big'})}'").read()
    env = json.loads(out)["id"]
    variables = json.dumps([{"key": f"VAR_{i}", "value": f"value {i}", "enabled": True} for i in range(count)])
    db = sqlite3.connect(os.path.join(data, "tavelin.db"))
    db.execute("UPDATE environments SET variables = ? WHERE id = ?", (variables, env))
    db.commit()
    db.close()
    return env


def sidebar_start(binary, home, sel):
    """(ms from driver start to `sel` shown, ms of page time at that moment)."""
    with Driver(env=program_env(home)) as d:
        t0 = time.monotonic()
        s = d.session(binary)
        deadline = time.monotonic() + 120
        page_ms = None
        while time.monotonic() < deadline:
            try:
                page_ms = s.execute(f"return document.querySelector({json.dumps(sel)}) ? performance.now() : null")
            except Exception:
                page_ms = None
            if page_ms is not None:
                break
            time.sleep(0.02)
        took = (time.monotonic() - t0) * 1000
        s.close()
        return took, float(page_ms or float("nan"))


# Animation-frame heartbeat: every gap between frames, with its end time.
FRAME_GAPS = """
window.__gaps = []; window.__beat = true;
let last = performance.now();
const tick = () => {
  const now = performance.now();
  window.__gaps.push([now, now - last]);
  last = now;
  if (window.__beat) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def save_gap(binary, home):
    """Longest frame gap (ms) over one key in the URL field and the auto-save it leads to."""
    with Driver(env=program_env(home)) as d:
        s = d.session(binary)
        open_request(s, "Request 3")
        s.find_all(css="input[placeholder='Enter request URL...']")[0].click()
        time.sleep(1.0)
        s.execute(FRAME_GAPS)
        time.sleep(0.3)
        t0 = s.execute("return performance.now()")
        s.press("x")
        time.sleep(2.5)  # the auto-save waits half a second after the key
        gaps = s.execute("window.__beat = false; return window.__gaps")
        s.close()
    return max((g for t, g in gaps if t > t0), default=float("nan"))


def run_program(binary, work, servers):
    _, base = servers
    f = {}
    home = os.path.join(work, "program")
    data = seed_requests(home, [f"{base}/tiny"] * 10, window_bench.REQUESTS)
    env_id = add_environment(data, VARIABLES)
    with Driver(env=program_env(home)) as driver:
        s, _ = start(driver, binary)
        page = Page(s)
        # Tiny send, key to status, each in a tab that has shown no answer yet.
        tiny = []
        for i in range(min(RUNS, 10)):
            open_request(s, f"Request {i}")
            s.find_all(css="input[placeholder='Enter request URL...']")[0].click()
            tiny.append(page.probe("keydown", {"sel": "[data-testid=status-row]"}, lambda: ctrl(s, KEYS["Enter"])))
        f["tiny send"] = median(tiny)

        url = s.find_all(css="input[placeholder='Enter request URL...']")[0]
        url.click()
        typed = [page.probe("keydown", None, lambda: s.press("x")) for _ in range(KEYS_TYPED)]
        f["url median"], f["url worst"] = median(typed), max(typed)

        # Body editor: a JSON body of a few lines.
        open_request(s, "Request 12")
        body = body_editor(s)
        if body is not None:
            body.click()
            typed = [page.probe("keydown", None, lambda: s.press("y")) for _ in range(KEYS_TYPED)]
            f["body median"], f["body worst"] = median(typed), max(typed)

        f["palette open"], f["palette key"] = menu_figures(s, page, "[cmdk-item]")

        for i in range(20, 40):
            open_request(s, f"Request {i}")
        f["tab switch"], f["answer switch"] = tab_switches(s, page)

        # The environment editor with VARIABLES variables.
        pid = find_program_pid(binary, driver)
        before = tree_kib(pid) if pid else 0
        s.find_all(css="[data-testid=environment-selector]")[0].click()
        s.wait_element(xpath="//*[@role='option'][normalize-space(.)='Manage Environments...']").click()
        item = s.wait_element(css=f"[data-testid=environment-list] [data-environment-id='{env_id}']")
        f["env open"] = page.probe("mousedown", {"sel": f"[data-testid=environment-editor][data-environment-id='{env_id}']"}, item.click)
        key = s.wait_element(css="[data-testid=environment-editor] input[placeholder=KEY]")
        key.click()
        typed = [page.probe("keydown", None, lambda: s.press("z")) for _ in range(KEYS_TYPED)]
        f["env key median"], f["env key worst"] = median(typed), max(typed)
        f["env growth MiB"] = ((tree_kib(pid) - before) / 1024) if pid else float("nan")
        s.press("\ue00c")
        s.wait_for("return !document.querySelector('[data-testid=environments-dialog]')")

        # Memory over SENDS tiny sends in one tab: the first one, Request 0.
        s.find_all(css="[data-tab-id]")[0].click()
        s.wait_for("return !!document.querySelector('[data-testid=request-editor]')")
        web = web_process(pid) if pid else None
        levels = []
        if pid and web:
            levels.append((0, kib(pid), kib(web)))
            done = 0
            while done < SENDS:
                done += int(s.execute_async(SEND_LOOP, min(SEND_CHUNK, SENDS - done)))
                time.sleep(1)
                levels.append((done, kib(pid), kib(web)))
        f["send levels"] = levels
        print(f"figures so far: {f}", file=sys.stderr)
        s.close()

    f["start big"], f["start big page"], f["save gap"] = 0.0, 0.0, 0.0
    big = os.path.join(work, "big")
    seed_big(big, base)
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    bigs, empties, pages = [], [], []
    for _ in range(pick(max(2, RUNS // 2), 1)):
        took, page_ms = sidebar_start(binary, big, "[data-testid=request-row]")
        bigs.append(took)
        pages.append(page_ms)
        empties.append(sidebar_start(binary, empty, "[data-testid=frame]")[0])
    f["start big"], f["start big page"], f["start empty"] = median(bigs), median(pages), median(empties)
    f["save gap"] = median([save_gap(binary, big) for _ in range(pick(max(2, RUNS // 2), 1))])

    with Driver(env=program_env(os.path.join(work, "pss"))) as d:
        s3, _ = start(d, binary)
        time.sleep(pick(5, 1))
        pid = find_program_pid(binary, d)
        f["pss"] = tree_kib(pid) / 1024 if pid else float("nan")
        s3.close()
    return f


def tab_switches(s, page):
    """Medians of 20 switches round the open tabs, and of 20 switches that
    each go between a tab that holds an answer (the tiny sends' tabs,
    "Request 0" to "Request 9") and one that holds none."""
    tabs = s.find_all(css="[data-tab-id]")
    switches = []
    for i in range(min(len(tabs), 20)):
        tab = tabs[(i * 7) % len(tabs)]
        tid = tab.attribute("data-tab-id")
        switches.append(page.probe("mousedown", {"sel": f'[data-tab-id="{tid}"]', "attr": "data-active", "value": "true"}, tab.click))
    sent = {f"Request {i}" for i in range(10)}
    labels = [s.execute("return arguments[0].querySelector('.truncate')?.textContent ?? ''", t.ref()) for t in tabs]
    answered = [t for t, label in zip(tabs, labels) if label in sent]
    empty = [t for t, label in zip(tabs, labels) if label not in sent]
    swaps = []
    if answered and empty:
        empty[0].click()
        for i in range(20):
            tab = answered[(i // 2) % len(answered)] if i % 2 == 0 else empty[(i // 2 + 1) % len(empty)]
            tid = tab.attribute("data-tab-id")
            # Done when the tab is active and the response panel shows its state.
            shown = "[data-testid=status-row]" if i % 2 == 0 else "[data-testid=response-empty]"
            sel = f'body:has([data-tab-id="{tid}"][data-active="true"]) {shown}'
            swaps.append(page.probe("mousedown", {"sel": sel}, tab.click))
    return median(switches), median(swaps)


def body_editor(s):
    """The body editor's text field, after choosing a JSON body; None when it cannot be found."""
    try:
        s.wait_element(xpath="//*[@role='tab'][normalize-space(.)='Body']").click()
        s.find_all(css="[aria-label='Body type']")[0].click()
        s.wait_element(xpath="//*[@role='option'][normalize-space(.)='JSON']").click()
        return s.wait_element(css="[data-testid=request-editor] textarea, [data-testid=request-editor] [contenteditable=true]")
    except Exception as e:  # noqa: BLE001 - a figure left out is reported as n/a
        print(f"body editor not found: {e}", file=sys.stderr)
        return None


def run_bare(bare, work):
    """The bare window's figures (window_bench's run), under this table's names."""
    f = window_bench.run_bare(bare, work)
    return {"typing median": f["typing median"], "typing worst": f["typing worst"], "tab switch": f["tab switch"],
            "pss": f["PSS 5 s after start MiB"], "menu open": f["menu open"], "menu key": f["menu key"]}


def per_send_kib(levels, col):
    """KiB kept per send over the first and the second half of the sends."""
    if len(levels) < 3:
        return float("nan"), float("nan")
    mid = levels[len(levels) // 2]
    first = (mid[col] - levels[0][col]) / max(1, mid[0] - levels[0][0])
    last = (levels[-1][col] - mid[col]) / max(1, levels[-1][0] - mid[0])
    return first, last


def table(prog, bare, curl):
    b_typing = bare["typing median"]
    p1, p2 = per_send_kib(prog["send levels"], 1)
    w1, w2 = per_send_kib(prog["send levels"], 2)
    levels = " ".join(f"{n}:{p // 1024}/{w // 1024}" for n, p, w in prog["send levels"])
    rows = [
        ("A tiny send: key -> status", fmt(prog["tiny send"]), f"curl {fmt(curl['tiny'])}", "<= curl + 15 ms"),
        ("Tab switch, median", fmt(prog["tab switch"]), f"bare {fmt(bare['tab switch'])}", "<= 16 ms"),
        ("  answer <-> no answer switches only, median", fmt(prog["answer switch"]), f"bare {fmt(bare['tab switch'])}", "<= 16 ms"),
        ("Ctrl+K, 2,000 requests -> shown", fmt(prog["palette open"]), f"bare key {fmt(b_typing)}, menu {fmt(bare['menu open'])}", "<= 33 ms"),
        ("Palette: one filter key", fmt(prog["palette key"]), f"bare key {fmt(b_typing)}, menu {fmt(bare['menu key'])}", "<= 16 ms"),
        ("Typing in the URL field: median / worst", f"{fmt(prog['url median'])} / {fmt(prog['url worst'])}",
         f"bare {fmt(b_typing)} / {fmt(bare['typing worst'])}", "<= 2x bare / < 33 ms"),
        ("Typing in the body editor: median / worst", f"{fmt(prog.get('body median', float('nan')))} / {fmt(prog.get('body worst', float('nan')))}",
         f"bare {fmt(b_typing)} / {fmt(bare['typing worst'])}", "<= 2x bare / < 33 ms"),
        ("PSS 5 s after start, empty data folder", f"{prog['pss']:.0f} MiB", f"bare {bare['pss']:.0f} MiB", "<= 1.15x bare"),
        (f"Kept per send over {SENDS} sends, program: 1st / 2nd half", f"{p1:.1f} / {p2:.1f} KiB", "", "levels off"),
        (f"Kept per send over {SENDS} sends, web process: 1st / 2nd half", f"{w1:.1f} / {w2:.1f} KiB", "", "levels off"),
        ("  PSS MiB program/web after n sends", levels, "", ""),
        (f"Start, {BIG_REQUESTS:,} requests + {BIG_HISTORY:,} history -> sidebar rows", fmt(prog["start big"]),
         f"empty folder {fmt(prog['start empty'])}", "<= 1.2x empty + 0.5 s"),
        ("  the same, page time at sidebar rows", fmt(prog["start big page"]), "", "<= 1.0 s"),
        ("  the same store: a URL key and its auto-save, longest frame gap", fmt(prog["save gap"]),
         f"bare worst key {fmt(bare['typing worst'])}", "< 33 ms"),
        (f"Environment editor, {VARIABLES:,} variables: open", fmt(prog["env open"]), f"bare key {fmt(b_typing)}", "<= 100 ms"),
        ("Environment editor: key median / worst", f"{fmt(prog['env key median'])} / {fmt(prog['env key worst'])}",
         f"bare {fmt(b_typing)} / {fmt(bare['typing worst'])}", "<= 33 ms"),
        ("Environment editor: memory growth", f"{prog['env growth MiB']:.0f} MiB", "", "< 50 MB"),
    ]
    width = max(len(r[0]) for r in rows)
    print(f"{'Measure':<{width}}  {'Tavelin':>18}  {'Same-run baseline':<26}  Goal")
    for name, ours, base, goal in rows:
        print(f"{name:<{width}}  {ours:>18}  {base:<26}  {goal}")
    sys.stdout.flush()


TOOL = None


def main():
    global TOOL
    binary, TOOL, bare = sys.argv[1:4]
    runs = env_int("BENCH_WINDOW_RUNS", 2, 1)
    servers = serve({"/tiny": b'{"ok":true}', "/one-mb": json_body(window_bench.ONE_MB)})
    try:
        for run in range(runs):
            work = tempfile.mkdtemp(prefix="tavelin-frame-bench-")
            try:
                curl = curl_figures_tiny(servers[1])
                bare_f = run_bare(bare, work)
                prog = run_program(binary, work, servers)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            print(f"--- run {run + 1} of {runs} (load average {' / '.join(f'{x:.1f}' for x in os.getloadavg())})")
            table(prog, bare_f, curl)
    finally:
        servers[0].shutdown()


def curl_figures_tiny(base):
    import subprocess
    times = []
    for _ in range(RUNS):
        t0 = time.monotonic()
        subprocess.run(["curl", "-s", "-o", "/dev/null", f"{base}/tiny"], check=True)
        times.append((time.monotonic() - t0) * 1000)
    return {"tiny": median(times)}


if __name__ == "__main__":
    main()
