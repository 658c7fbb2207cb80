"""The response viewer on large answers, in the real window, beside curl.

Drives the automation build through WebKitWebDriver (bench/viewer.sh) and
prints, for each goal, the program's figure beside a baseline taken in the
same run: curl for the bytes, `curl | python3 json.load` for a parse. The
1 MB, 20 MB and 50 MB answers are each sent three times in a row in their
tab, as a user sends again, and every send is printed: its tree, its
longest frame gap, and how many rows the page then holds beside how many
its pane shows. The 250 MB answer's tree is timed from the server's last
byte. Frame gaps are the longest time between two animation frames in the
page; memory is the program's own processes (proportional set size). Each
run starts a fresh program; BENCH_VIEWER_RUNS runs are printed one table
each.

Prints figures and asserts none of them; but a window that leaves a script
call unanswered for BENCH_VIEWER_HANG_S seconds (20) is frozen, and the run
ends there with the step it froze at and the figures taken so far.
"""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_bench import (  # noqa: E402
    KEYS, Driver, Page, ctrl, find_program_pid, fmt, median, memory_kib, open_request, program_env, seed, start,
)
from smoke import SMOKE, env_int, pick  # noqa: E402

RUNS = env_int("BENCH_VIEWER_RUNS", 2, 1)
KEYS_TYPED = env_int("BENCH_KEYS", 30, 3)
HANG_S = env_int("BENCH_VIEWER_HANG_S", 20, 20)
SENDS = 3
# The answers by the name the goals give them; smoke mode sends small ones
# down the same path.
SIZES = {
    "1 MB": pick(1 << 20, 16 << 10),
    "20 MB": pick(20 << 20, 64 << 10),
    "50 MB": pick(50 << 20, 256 << 10),
    "250 MB": pick(250 << 20, 1 << 20),
}
PATHS = {"1 MB": "/one-mb", "20 MB": "/twenty-mb", "50 MB": "/fifty-mb", "250 MB": "/big"}
# The requests of the seeded collection, in order: Request 0 answers a few bytes.
REQUESTS = {"tiny": "Request 0", "1 MB": "Request 1", "20 MB": "Request 2", "50 MB": "Request 3", "250 MB": "Request 4"}


class Frozen(RuntimeError):
    """The window stopped answering script calls."""


def big_json(target_bytes):
    """{"items": [...]} of about `target_bytes`, written without building the values in Python."""
    parts = []
    size = 12
    i = 0
    while size < target_bytes:
        item = (f'{{"id": {i}, "name": "user name {i}", "email": "user{i}@example.com", "tags": ["a", "b", "c"], '
                f'"score": 12.5, "active": true}}')
        parts.append(item)
        size += len(item) + 2
        i += 1
    return ('{"items": [' + ", ".join(parts) + "]}").encode()


def serve_timed(bodies):
    """A loopback server of `bodies` that notes, per path, the wall-clock ms at which it wrote the last byte."""
    last_byte = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?")[0]
            body = bodies.get(path, b'{"ok":true}')
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            last_byte[path] = time.time() * 1000

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}", last_byte


# ---- Script calls that notice a frozen window -------------------------------

def ask(s, script, *args, what):
    """Runs `script` in the page; a window that does not answer within HANG_S ends the run, saying `what` it was doing."""
    try:
        return s.driver._request("POST", f"/session/{s.id}/execute/sync", {"script": script, "args": list(args)},
                                 timeout=HANG_S)
    except (TimeoutError, urllib.error.URLError, ConnectionError):
        raise Frozen(f"the window did not answer a script call within {HANG_S} s {what}") from None


def ask_async(s, script, *args, what, timeout):
    """As `ask`, for a script that answers through its callback, within `timeout` seconds."""
    try:
        return s.driver._request("POST", f"/session/{s.id}/execute/async", {"script": script, "args": list(args)},
                                 timeout=timeout)
    except (TimeoutError, urllib.error.URLError, ConnectionError):
        raise Frozen(f"the window did not answer within {timeout} s {what}") from None


def wait_until(s, script, *args, what, timeout=60):
    """Polls until `script` answers a value; a page that answers but never gets there raises after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        got = ask(s, script, *args, what=what)
        if got:
            return got
        if time.monotonic() > deadline:
            raise RuntimeError(f"not done within {timeout} s {what}")
        time.sleep(0.05)


def curl_figures(base):
    load = "python3 -c 'import json,sys; json.load(sys.stdin)'"

    def timed(cmd, runs=pick(3, 1)):
        times = []
        for _ in range(runs):
            t0 = time.monotonic()
            subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
            times.append((time.monotonic() - t0) * 1000)
        return median(times)

    return {
        "1 MB": timed(f"curl -s -o /dev/null {base}{PATHS['1 MB']}"),
        "20 MB json.load": timed(f"curl -s {base}{PATHS['20 MB']} | {load}"),
        "50 MB": timed(f"curl -s -o /dev/null {base}{PATHS['50 MB']}"),
        "50 MB json.load": timed(f"curl -s {base}{PATHS['50 MB']} | {load}"),
        "250 MB": timed(f"curl -s -o /dev/null {base}{PATHS['250 MB']}", runs=1),
        "250 MB json.load": timed(f"curl -s {base}{PATHS['250 MB']} | {load}", runs=1),
    }


# Times, in the page, from the Ctrl+Enter key's own time stamp to the frame
# after the first line of a new tree is in the document (no WebDriver
# polling in the figure): a tree shown before the key is the last answer's,
# so the probe waits for another one. Also notes the wall clock then, and
# the status row's first frame when the pane had none. Armed before the key.
TREE_PROBE = r"""
const b = window.__bench;
b.tree = null;
b.treeAt = null;
b.status = null;
const stale = document.querySelector('[data-testid=json-tree]');
const hadStatus = !!document.querySelector('[data-testid=status-row]');
const onKey = (e) => {
  if (e.key !== 'Enter') return;
  removeEventListener('keydown', onKey, true);
  const t0 = e.timeStamp;
  const poll = () => {
    if (!hadStatus && b.status === null && document.querySelector('[data-testid=status-row]')) b.status = performance.now() - t0;
    const tree = document.querySelector('[data-testid=json-tree]');
    if (tree && tree !== stale && tree.querySelector('[data-tree-line]')) {
      requestAnimationFrame(() => {
        const c = new MessageChannel();
        c.port1.onmessage = () => { b.tree = performance.now() - t0; b.treeAt = performance.timeOrigin + performance.now() };
        c.port2.postMessage(0);
      });
    } else requestAnimationFrame(poll);
  };
  poll();
};
addEventListener('keydown', onKey, true);
return true
"""

# The rows the page holds, and the rows the window's height has room for
# (a list whose box is not bounded by its pane is as tall as its rows).
ROWS = r"""
const tree = document.querySelector('[data-testid=json-tree]');
if (!tree) return null;
const lines = tree.querySelectorAll('[data-tree-line]');
const height = lines.length ? lines[0].getBoundingClientRect().height : 0;
return { mounted: lines.length, inView: height > 0 ? Math.ceil(window.innerHeight / height) : 0 };
"""


def send_once(s, name, n, timeout):
    """Ctrl+Enter in the open tab, to the new tree shown: its time, the longest frame gap meanwhile, the rows held."""
    what = f"while the {name} answer's send {n} was on its way to the tree"
    ask(s, TREE_PROBE, what=f"before the {name} answer's send {n}")
    ask(s, "window.__gaps.start()", what=f"before the {name} answer's send {n}")
    ctrl(s, KEYS["Enter"])
    wait_until(s, "return window.__bench.tree !== null", what=what, timeout=timeout)
    got = ask(s, "return [window.__gaps.stop(), window.__bench.tree, window.__bench.treeAt, window.__bench.status]", what=what)
    # A moment for the list to settle, then what it holds: a list that
    # mounts every row freezes here.
    time.sleep(0.3)
    rows = ask(s, ROWS, what=f"after the {name} answer's send {n} was shown")
    return {"gap": float(got[0]), "tree": float(got[1]), "tree at": float(got[2]),
            "status": float(got[3]) if got[3] is not None else float("nan"), "rows": rows or {"mounted": 0, "inView": 0}}


# One held body, sent through the window's own command and then read the
# way each path of the viewer reads it: the native index's three questions
# before the first rows (open, layout, slice), or the bytes fetched,
# decoded and parsed on the page (a lower bound of the page's path, which
# also builds its lines and crosses to a worker).
SMALL_PATHS = r"""
const [url, mode, bodyPath, done] = arguments;
(async () => {
  const head = await window.__TAVELIN_IPC__.invoke('execute_request_head', { config: { method: 'GET', url, headers: {} } });
  const origin = location.origin.startsWith('tavelin-app:') ? location.origin : 'tavelin-app://localhost';
  const held = origin + bodyPath + encodeURIComponent(head.bodyHandle);
  const t0 = performance.now();
  if (mode === 'native') {
    const ask = async (q) => { const r = await fetch(held + '/ask/' + encodeURIComponent(JSON.stringify(q))); if (!r.ok) throw new Error(await r.text()); return r.json() };
    await ask(['open']);
    await ask(['treeLayout', { width: 1200, narrow: 7.2, wide: 12, emoji: 14, other: 8, tabSize: 8 }]);
    await ask(['treeSlice', 0, 80]);
  } else {
    const r = await fetch(held);
    JSON.parse(new TextDecoder().decode(await r.arrayBuffer()));
  }
  done(performance.now() - t0);
})().catch((e) => done(-1));
"""

SMALL_SIZES = pick([4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20], [4 << 10, 64 << 10])


def small_paths(s, base, body_path, trials=pick(5, 1)):
    """Per size: median ms to the first rows' data by the native index and by the page's own read and parse."""
    out = {}
    for size in SMALL_SIZES:
        row = {}
        for mode in ("native", "page"):
            times = [float(ask_async(s, SMALL_PATHS, f"{base}/size-{size}", mode, body_path,
                                     what=f"reading a held body of {size} bytes", timeout=60)) for _ in range(trials)]
            if min(times) < 0:
                raise RuntimeError(f"the {mode} path failed on a held body of {size} bytes")
            row[mode] = median(times)
        out[size] = row
    return out


def gaps_while(s, act, what):
    ask(s, "window.__gaps.start()", what=what)
    act()
    return float(ask(s, "return window.__gaps.stop()", what=what))


SCROLL = r"""
const done = arguments[arguments.length - 1];
const el = document.querySelector(arguments[0]);
const steps = arguments[1];
let i = 0, last = performance.now(), worst = 0;
const tick = (t) => {
  worst = Math.max(worst, t - last); last = t;
  if (i > steps) { done(worst); return; }
  el.scrollTop = (el.scrollHeight - el.clientHeight) * i / steps; i++;
  requestAnimationFrame(tick);
};
requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick) });
"""


def scroll_worst(s, selector, what, steps=pick(120, 10)):
    """Drags the scroll position from top to bottom, one step a frame, as the scroll bar does; the longest frame."""
    return float(ask_async(s, SCROLL, selector, steps, what=what, timeout=60))


def memory_sampler(pid):
    peak = [memory_kib(pid)[0]]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            peak.append(memory_kib(pid)[0])
            time.sleep(0.1)

    t = threading.Thread(target=sample, daemon=True)
    t.start()

    def finish():
        stop.set()
        t.join()
        return max(peak)

    return finish


def type_keys(s, page):
    url = s.find_all(css="input[placeholder='Enter request URL...']")[0]
    url.click()
    s.press(KEYS["Control"], "a")
    return [page.probe("keydown", None, lambda: s.press("x")) for _ in range(KEYS_TYPED)]


def open_request_of(s, name, url):
    """Opens the request and waits until its own URL is in the field, so the next send is that request's."""
    ask(s, "return 1", what=f"before opening {name}")
    open_request(s, name)
    wait_until(s, "return document.querySelector(\"input[placeholder='Enter request URL...']\")?.value === arguments[0]",
               url, what=f"opening {name}", timeout=30)


def run_program(binary, tool, work, base, body_path, last_byte, f):
    """Fills `f` step by step, so that a run that stops halfway still has its figures so far."""
    home = os.path.join(work, "program")
    urls = [f"{base}/tiny"] + [f"{base}{PATHS[k]}" for k in ("1 MB", "20 MB", "50 MB", "250 MB")]
    seed(tool, home, urls)
    with Driver(env=program_env(home)) as driver:
        s, _ = start(driver, binary)
        page = Page(s)
        pid = find_program_pid(binary, driver)

        # The same window doing nothing: its longest frame gap over three
        # seconds, the floor of every gap below on this machine now.
        f["idle gap"] = gaps_while(s, lambda: time.sleep(pick(3, 0.5)), "while idle")

        # Typing with no response shown.
        open_request_of(s, REQUESTS["tiny"], urls[0])
        typed = type_keys(s, page)
        f["typing none"] = (median(typed), max(typed))

        # Each answer sent three times in a row in its own tab.
        for name in ("1 MB", "20 MB"):
            open_request_of(s, REQUESTS[name], f"{base}{PATHS[name]}")
            f[name] = [send_once(s, name, n + 1, timeout=pick(180, 60)) for n in range(SENDS)]
        # Typing with the 20 MB one shown.
        typed = type_keys(s, page)
        f["typing 20 MB"] = (median(typed), max(typed))

        # Fifty megabytes: memory over its first send and after the third.
        open_request_of(s, REQUESTS["50 MB"], f"{base}{PATHS['50 MB']}")
        before = memory_kib(pid)[0]
        finish = memory_sampler(pid)
        f["50 MB"] = [send_once(s, "50 MB", 1, timeout=pick(180, 60))]
        f["50 MB peak MiB"] = (finish() - before) / 1024
        f["50 MB"] += [send_once(s, "50 MB", n + 1, timeout=pick(180, 60)) for n in range(1, SENDS)]
        time.sleep(pick(10, 1))
        f["50 MB after 10 s MiB"] = (memory_kib(pid)[0] - before) / 1024

        # Scrolling the tree top to bottom.
        f["50 MB tree scroll"] = scroll_worst(s, "[data-testid=json-tree]", "while the 50 MB tree scrolled")

        # Expanding the 390,000-odd children of "items": collapsed first.
        toggle = "[data-testid=json-tree] [data-tree-line='1'] [data-tree-toggle]"
        ask(s, "document.querySelector('[data-testid=json-tree]').scrollTop = 0", what="scrolling back to the top")
        s.wait_element(css=toggle).click()
        wait_until(s, "return !document.querySelector(\"[data-testid=json-tree] [data-tree-line='2']\")",
                   what="collapsing the 50 MB tree's items")
        f["50 MB children"] = int(ask(s,
            "return Number(document.querySelector(\"[data-testid=json-tree] [data-tree-badge]\").textContent.replace(/[^0-9]/g, ''))",
            what="reading the collapsed node's count"))
        ask(s, "window.__probe(arguments[0], arguments[1])", "click", {"sel": "[data-testid=json-tree] [data-tree-line='2']"},
            what="before expanding the 50 MB tree's items")
        s.wait_element(css=toggle).click()
        f["50 MB expand"] = float(wait_until(s, "return window.__bench.result", what="expanding the 50 MB tree's items"))

        # A search for a common key: typing to the count shown.
        s.wait_element(css="button[title^='Search (']").click()
        field = s.wait_element(css="input[placeholder='Search response...']")
        t0 = time.monotonic()
        field.type("email")
        counted = "return / of [0-9]+$/.test(document.querySelector('[data-testid=match-counter]').textContent)"
        wait_until(s, counted, what="searching the 50 MB answer")
        f["50 MB search"] = (time.monotonic() - t0) * 1000
        f["50 MB search count"] = ask(s, "return document.querySelector('[data-testid=match-counter]').textContent",
                                      what="reading the match counter")
        # Again, timed in the page from the query's last key.
        field.type("\ue003")  # Backspace: the query is "emai"
        wait_until(s, "return document.querySelector('input[placeholder=\"Search response...\"]').value === 'emai' && "
                      "/ of [0-9]+$/.test(document.querySelector('[data-testid=match-counter]').textContent)",
                   what="searching again")
        ask(s, COUNT_PROBE, what="before the query's last key")
        field.type("l")
        wait_until(s, "return window.__bench.count !== null", what="searching again")
        f["50 MB search last key"] = float(ask(s, "return window.__bench.count", what="reading the search time"))
        s.press("\ue00c")  # Escape closes the search

        # Raw, top to bottom; the response panel's tabs (the request editor has a Body tab too).
        panel_tab = "//*[@data-testid='response-panel']//*[@role='tab'][starts-with(normalize-space(), '{}')]"
        s.find_all(xpath=panel_tab.format("Raw"))[0].click()
        wait_until(s, "return !!document.querySelector('[data-testid=raw-text] [data-row]')", what="showing Raw")
        f["50 MB raw scroll"] = scroll_worst(s, "[data-testid=raw-text]", "while Raw scrolled")
        s.find_all(xpath=panel_tab.format("Body"))[0].click()
        wait_until(s, "return !!document.querySelector('[data-testid=json-tree] [data-tree-line]')", what="back to Body")

        # 250 MB: the tree from the server's last byte.
        open_request_of(s, REQUESTS["250 MB"], f"{base}{PATHS['250 MB']}")
        before = memory_kib(pid)[0]
        finish = memory_sampler(pid)
        last_byte.pop(PATHS["250 MB"], None)
        try:
            got = send_once(s, "250 MB", 1, timeout=pick(240, 60))
            f["250 MB"] = dict(got, after_last_byte=got["tree at"] - last_byte.get(PATHS["250 MB"], float("nan")))
        except RuntimeError as e:
            if SMOKE or isinstance(e, Frozen):
                raise
            # A tree that misses its goal by minutes is printed as missing.
            print(f"250 MB: {e}", file=sys.stderr)
        finally:
            f["250 MB peak MiB"] = (finish() - before) / 1024

        # Where the native index starts to pay: small bodies both ways.
        f["small"] = small_paths(s, base, body_path)
        s.close()
    return f


# From the last key of a query's own time stamp to the frame after the
# counter shows a count for it.
COUNT_PROBE = r"""
const b = window.__bench;
b.count = null;
const onKey = (e) => {
  removeEventListener('keydown', onKey, true);
  const t0 = e.timeStamp;
  const poll = () => {
    const c = document.querySelector('[data-testid=match-counter]');
    if (c && / of [0-9]+$/.test(c.textContent)) {
      requestAnimationFrame(() => { const m = new MessageChannel(); m.port1.onmessage = () => { b.count = performance.now() - t0 }; m.port2.postMessage(0) });
    } else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
};
addEventListener('keydown', onKey, true);
return true
"""


def verdict(ok):
    return "-" if SMOKE else "met" if ok else "MISSED"


def table(prog, curl):
    nan = float("nan")
    mib = lambda n: n / (1 << 20)  # noqa: E731
    each = lambda sends, key: " / ".join(fmt(x[key]) for x in sends)  # noqa: E731
    idle = f"idle window {fmt(prog['idle gap'])}"
    rows = []
    for name in ("1 MB", "20 MB", "50 MB"):
        sends = prog[name]
        if name == "1 MB":
            base, goal = curl["1 MB"], curl["1 MB"] + 50
            base_text = f"curl -o /dev/null {fmt(base)} (+ 50 ms = {fmt(goal)})"
            goal_text = "each < curl + 50 ms"
        else:
            base, goal = curl[f"{name} json.load"], 0.3 * curl[f"{name} json.load"]
            base_text = f"curl | json.load {fmt(base)} (0.3x = {fmt(goal)})"
            goal_text = "each < 0.3x baseline"
        trees = [x["tree"] for x in sends]
        gaps = [x["gap"] for x in sends]
        rows.append((f"{name} JSON, sends 1 / 2 / 3: Ctrl+Enter -> tree", each(sends, "tree"), base_text,
                     f"{goal_text}: {verdict(max(trees) < goal)}"))
        rows.append((f"{name} JSON, sends 1 / 2 / 3: longest frame gap", each(sends, "gap"), idle,
                     f"each < 50 ms: {verdict(max(gaps) < 50)}"))
        rows.append((f"{name} JSON, sends 1 / 2 / 3: rows in the page", " / ".join(str(x["rows"]["mounted"]) for x in sends),
                     f"the window's height holds {sends[0]['rows']['inView']}", "a screenful"))
        rows.append((f"{name} JSON, first send: Ctrl+Enter -> status row", fmt(sends[0]["status"]),
                     f"curl -o /dev/null {fmt(curl['50 MB'])}" if name == "50 MB" else "", ""))
    rows += [
        ("50 MB JSON: memory growth at the first send's peak / 10 s after the third",
         f"{prog['50 MB peak MiB']:.0f} / {prog['50 MB after 10 s MiB']:.0f} MiB", f"body {mib(SIZES['50 MB']):.0f} MiB",
         "< 3x / < 2x body"),
        ("50 MB JSON: search for a common key, typed -> count", fmt(prog["50 MB search"]), f"({prog['50 MB search count']})", "< 0.5 s"),
        ("50 MB JSON: search, the query's last key -> count (in the page)", fmt(prog["50 MB search last key"]), "", "< 0.5 s"),
        (f"50 MB JSON: expand a node of {prog['50 MB children']:,} children -> painted", fmt(prog["50 MB expand"]), idle,
         f"< 50 ms: {verdict(prog['50 MB expand'] < 50)}"),
        ("50 MB JSON: scroll the tree top to bottom, longest frame", fmt(prog["50 MB tree scroll"]), idle,
         f"< 33 ms: {verdict(prog['50 MB tree scroll'] < 33)}"),
        ("50 MB JSON: scroll Raw top to bottom, longest frame", fmt(prog["50 MB raw scroll"]), idle,
         f"< 33 ms: {verdict(prog['50 MB raw scroll'] < 33)}"),
    ]
    big = prog.get("250 MB", {})
    after = big.get("after_last_byte", nan)
    peak = prog.get("250 MB peak MiB", nan)
    rows += [
        ("250 MB JSON: the server's last byte -> tree", fmt(after),
         f"Ctrl+Enter -> tree {fmt(big.get('tree', nan))}; curl -o /dev/null {fmt(curl['250 MB'])}, | json.load {fmt(curl['250 MB json.load'])}",
         f"< 3 s: {verdict(after < 3000)}"),
        ("250 MB JSON: longest frame gap", fmt(big.get("gap", nan)), idle, f"< 100 ms: {verdict(big.get('gap', nan) < 100)}"),
        ("250 MB JSON: rows in the page", str(big.get("rows", {}).get("mounted", "n/a")),
         f"the window's height holds {big.get('rows', {}).get('inView', 'n/a')}", "a screenful"),
        ("250 MB JSON: memory growth at peak", f"{peak:.0f} MiB = {peak / mib(SIZES['250 MB']):.1f}x body",
         f"body {mib(SIZES['250 MB']):.0f} MiB", f"< 3x body: {verdict(peak < 3 * mib(SIZES['250 MB']))}"),
        ("Typing in the URL field, key -> frame median / worst, 20 MB shown",
         f"{fmt(prog['typing 20 MB'][0])} / {fmt(prog['typing 20 MB'][1])}",
         f"none shown {fmt(prog['typing none'][0])} / {fmt(prog['typing none'][1])}", "as fast as none"),
    ]
    width = max(len(r[0]) for r in rows)
    ours_width = max(len(r[1]) for r in rows)
    base_width = max(len(r[2]) for r in rows)
    print(f"{'Measure':<{width}}  {'Tavelin':>{ours_width}}  {'Same-run baseline':<{base_width}}  Goal")
    for name, ours, base, goal in rows:
        print(f"{name:<{width}}  {ours:>{ours_width}}  {base:<{base_width}}  {goal}")
    print()
    print("Small held bodies, head -> first rows' data (median): native index (open, layout, slice) "
          "beside the page's fetch + decode + JSON.parse alone")
    for size, row in prog["small"].items():
        print(f"  {size // 1024:>5} KiB: native {fmt(row['native']):>8}   page read + parse {fmt(row['page']):>8}")


def main():
    binary, tool = sys.argv[1:3]
    bodies = {"/tiny": b'{"ok":true}'}
    for name, path in PATHS.items():
        bodies[path] = big_json(SIZES[name])
    for size in SMALL_SIZES:
        bodies[f"/size-{size}"] = big_json(size)
    with open(os.path.join(HERE, "..", "src", "shell", "wire.json")) as f:
        wire = json.load(f)
    body_path = wire["transportPrefix"] + wire["bodyPath"]
    server, base, last_byte = serve_timed(bodies)
    if SMOKE:
        print("smoke mode: " + ", ".join(f"{len(bodies[PATHS[n]]) >> 10} KiB for {n}" for n in PATHS)
              + "; the figures mean nothing")
    try:
        for run in range(RUNS):
            work = tempfile.mkdtemp(prefix="tavelin-viewer-bench-")
            prog = {}
            try:
                curl = curl_figures(base)
                run_program(binary, tool, work, base, body_path, last_byte, prog)
            except Frozen as e:
                print(f"--- run {run + 1} of {RUNS}: FROZEN: {e}", flush=True)
                print(f"figures so far: {prog}", flush=True)
                return 1
            finally:
                shutil.rmtree(work, ignore_errors=True)
            load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
            print(f"--- run {run + 1} of {RUNS} (load average {load})")
            table(prog, curl)
            sys.stdout.flush()
    finally:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
