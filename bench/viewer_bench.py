"""The response viewer on large answers, in the real window, beside curl.

Drives the automation build through WebKitWebDriver (bench/viewer.sh) and
prints, for each goal, the program's figure beside a baseline taken in the
same run: curl for the bytes, `curl | python3 json.load` for a parse. Frame
gaps are the longest time between two animation frames in the page; memory
is the program's own processes (proportional set size). Each run starts a
fresh program; BENCH_VIEWER_RUNS runs are printed one table each. Prints
figures; asserts nothing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_bench import (  # noqa: E402
    KEYS, Driver, Page, ctrl, find_program_pid, fmt, json_body, median, memory_kib, open_request, program_env, seed,
    send_and_measure, serve, start,
)

RUNS = int(os.environ.get("BENCH_VIEWER_RUNS", "2"))
KEYS_TYPED = int(os.environ.get("BENCH_KEYS", "30"))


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


def timed(cmd, runs=3):
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
        times.append((time.monotonic() - t0) * 1000)
    return median(times)


def curl_figures(base):
    load = "python3 -c 'import json,sys; json.load(sys.stdin)'"
    return {
        "1 MB": timed(f"curl -s -o /dev/null {base}/one-mb"),
        "1 MB json.load": timed(f"curl -s {base}/one-mb | {load}"),
        "50 MB": timed(f"curl -s -o /dev/null {base}/fifty-mb"),
        "50 MB json.load": timed(f"curl -s {base}/fifty-mb | {load}"),
        "250 MB": timed(f"curl -s -o /dev/null {base}/big", runs=1),
        "250 MB json.load": timed(f"curl -s {base}/big | {load}", runs=1),
    }


# Times, in the page, from the Ctrl+Enter key's own time stamp to the frame
# after the first tree line is in the document (no WebDriver polling in
# the figure). Armed before the key is sent.
TREE_PROBE = r"""
const b = window.__bench;
b.tree = null;
b.status = null;
const onKey = (e) => {
  if (e.key !== 'Enter') return;
  removeEventListener('keydown', onKey, true);
  const t0 = e.timeStamp;
  const poll = () => {
    if (b.status === null && document.querySelector('[data-testid=status-row]')) b.status = performance.now() - t0;
    if (document.querySelector('[data-testid=json-tree] [data-tree-line]')) {
      requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => { b.tree = performance.now() - t0 }; c.port2.postMessage(0) });
    } else requestAnimationFrame(poll);
  };
  poll();
};
addEventListener('keydown', onKey, true);
return true
"""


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


def send_tree(s, page, timeout=180):
    """Ctrl+Enter to the tree shown, timed in the page; and the longest frame gap meanwhile."""
    s.execute(TREE_PROBE)
    s.execute("window.__gaps.start()")
    ctrl(s, KEYS["Enter"])
    deadline = time.monotonic() + timeout
    while True:
        got = s.execute("return window.__bench.tree")
        if got is not None:
            break
        if time.monotonic() > deadline:
            raise RuntimeError("no tree within the time allowed")
        time.sleep(0.05)
    gap = float(s.execute("return window.__gaps.stop()"))
    s.last_status = float(s.execute("return window.__bench.status"))
    return float(got), gap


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

SMALL_SIZES = [4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20]


def small_paths(s, base, body_path, trials=5):
    """Per size: median ms to the first rows' data by the native index and by the page's own read and parse."""
    out = {}
    for size in SMALL_SIZES:
        row = {}
        for mode in ("native", "page"):
            times = [float(s.execute_async(SMALL_PATHS, f"{base}/size-{size}", mode, body_path)) for _ in range(trials)]
            row[mode] = median(times)
        out[size] = row
    return out


def gaps_while(s, act):
    s.execute("window.__gaps.start()")
    act()
    return float(s.execute("return window.__gaps.stop()"))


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


def scroll_worst(s, selector, steps=120):
    """Drags the scroll position from top to bottom, one step a frame, as the scroll bar does; the longest frame."""
    return float(s.execute_async(SCROLL, selector, steps))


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
    open_request(s, name)
    s.wait_for("return document.querySelector(\"input[placeholder='Enter request URL...']\")?.value === arguments[0]"
               .replace("arguments[0]", repr(url)), timeout=30)


def run_program(binary, tool, work, base, body_path):
    f = {}
    home = os.path.join(work, "program")
    urls = [f"{base}/tiny", f"{base}/one-mb", f"{base}/twenty-mb", f"{base}/fifty-mb", f"{base}/big"]
    seed(tool, home, urls)
    with Driver(env=program_env(home)) as driver:
        s, _ = start(driver, binary)
        page = Page(s)
        pid = find_program_pid(binary, driver)

        # The same window doing nothing: its longest frame gap over three
        # seconds, the floor of every gap below on this machine now.
        f["idle gap"] = gaps_while(s, lambda: time.sleep(3))

        # Typing with no response shown, then with a 20 MB one.
        open_request_of(s, "Request 0", f"{base}/tiny")
        typed = type_keys(s, page)
        f["typing none"] = (median(typed), max(typed))
        open_request_of(s, "Request 2", f"{base}/twenty-mb")
        send_and_measure(s, page)
        typed = type_keys(s, page)
        f["typing 20 MB"] = (median(typed), max(typed))

        open_request_of(s, "Request 1", f"{base}/one-mb")
        f["1 MB tree"], f["1 MB gap"] = send_tree(s, page)
        f["1 MB status"] = s.last_status

        # Fifty megabytes: tree, frame gaps, memory.
        open_request_of(s, "Request 3", f"{base}/fifty-mb")
        before = memory_kib(pid)[0]
        finish = memory_sampler(pid)
        f["50 MB tree"], f["50 MB gap"] = send_tree(s, page)
        f["50 MB status"] = s.last_status
        f["50 MB peak MiB"] = (finish() - before) / 1024
        time.sleep(10)
        f["50 MB after 10 s MiB"] = (memory_kib(pid)[0] - before) / 1024

        # Scrolling the tree and Raw top to bottom.
        f["50 MB tree scroll"] = scroll_worst(s, "[data-testid=json-tree]")

        # Expanding the 100,000-odd children of "items": collapsed first.
        toggle = "[data-testid=json-tree] [data-tree-line='1'] [data-tree-toggle]"
        s.execute("document.querySelector('[data-testid=json-tree]').scrollTop = 0")
        s.wait_element(css=toggle).click()
        s.wait_for("return !document.querySelector(\"[data-testid=json-tree] [data-tree-line='2']\")", timeout=60)
        f["50 MB children"] = int(s.execute(
            "return Number(document.querySelector(\"[data-testid=json-tree] [data-tree-badge]\").textContent.split(' ')[0])"))
        f["50 MB expand"] = page.probe("click", {"sel": "[data-testid=json-tree] [data-tree-line='2']"},
                                       lambda: s.wait_element(css=toggle).click())

        # A search for a common key: typing to the count shown.
        s.wait_element(css="button[title='Search (Cmd+F)']").click()
        field = s.wait_element(css="input[placeholder='Search response...']")
        t0 = time.monotonic()
        field.type("email")
        s.wait_for("return / of [0-9]+$/.test(document.querySelector('[data-testid=match-counter]').textContent)", timeout=60)
        f["50 MB search"] = (time.monotonic() - t0) * 1000
        f["50 MB search count"] = s.execute("return document.querySelector('[data-testid=match-counter]').textContent")
        # Again, timed in the page from the query's last key.
        field.type("\ue003")  # Backspace: the query is "emai"
        s.wait_for("return document.querySelector('input[placeholder=\"Search response...\"]').value === 'emai' && "
                   "/ of [0-9]+$/.test(document.querySelector('[data-testid=match-counter]').textContent)", timeout=60)
        s.execute(COUNT_PROBE)
        field.type("l")
        s.wait_for("return window.__bench.count !== null", timeout=60)
        f["50 MB search last key"] = float(s.execute("return window.__bench.count"))
        s.press("\ue00c")  # Escape closes the search

        # The response panel's tabs: the request editor has a Body tab too.
        panel_tab = "//*[@data-testid='response-panel']//*[@role='tab'][starts-with(normalize-space(), '{}')]"
        tab = s.find_all(xpath=panel_tab.format("Raw"))[0]
        tab.click()
        s.wait_element(css="[data-testid=raw-text] [data-row]", timeout=60)
        f["50 MB raw scroll"] = scroll_worst(s, "[data-testid=raw-text]")
        s.find_all(xpath=panel_tab.format("Body"))[0].click()
        s.wait_element(css="[data-testid=json-tree] [data-tree-line]", timeout=60)

        # 250 MB: a figure it misses by minutes is printed as missing.
        open_request_of(s, "Request 4", f"{base}/big")
        before = memory_kib(pid)[0]
        finish = memory_sampler(pid)
        try:
            f["250 MB tree"], f["250 MB gap"] = send_tree(s, page)
        except Exception as e:  # noqa: BLE001
            print("250 MB:", e, file=sys.stderr)
        f["250 MB peak MiB"] = (finish() - before) / 1024

        # Where the native index starts to pay: small bodies both ways.
        f["small"] = small_paths(s, base, body_path)
        s.close()
    return f


def table(prog, curl, sizes):
    nan = float("nan")
    for k in ("250 MB tree", "250 MB gap"):
        prog.setdefault(k, nan)
    mib = lambda n: n / (1 << 20)  # noqa: E731
    rows = [
        ("50 MB JSON: Ctrl+Enter -> first tree rows", fmt(prog["50 MB tree"]),
         f"curl | json.load {fmt(curl['50 MB json.load'])} (0.3x = {fmt(0.3 * curl['50 MB json.load'])})", "< 0.3x baseline"),
        ("50 MB JSON: Ctrl+Enter -> status row (before the tree)", fmt(prog["50 MB status"]), f"curl -o /dev/null {fmt(curl['50 MB'])}", ""),
        ("50 MB JSON: longest frame gap, Ctrl+Enter -> tree", fmt(prog["50 MB gap"]), f"idle window {fmt(prog['idle gap'])}", "< 50 ms"),
        ("50 MB JSON: memory growth at peak / 10 s later",
         f"{prog['50 MB peak MiB']:.0f} / {prog['50 MB after 10 s MiB']:.0f} MiB", f"body {mib(sizes['50']):.0f} MiB",
         "< 3x / < 2x body"),
        ("50 MB JSON: search for a common key, typed -> count", fmt(prog["50 MB search"]), f"({prog['50 MB search count']})", "< 0.5 s"),
        ("50 MB JSON: search, the query's last key -> count (in the page)", fmt(prog["50 MB search last key"]), "", "< 0.5 s"),
        (f"50 MB JSON: expand a node of {prog['50 MB children']:,} children -> painted", fmt(prog["50 MB expand"]), "", "< 50 ms"),
        ("50 MB JSON: scroll the tree top to bottom, longest frame", fmt(prog["50 MB tree scroll"]), f"idle window {fmt(prog['idle gap'])}", "< 33 ms"),
        ("50 MB JSON: scroll Raw top to bottom, longest frame", fmt(prog["50 MB raw scroll"]), f"idle window {fmt(prog['idle gap'])}", "< 33 ms"),
        ("250 MB JSON: Ctrl+Enter -> first tree rows", fmt(prog["250 MB tree"]),
         f"curl -o /dev/null {fmt(curl['250 MB'])}, | json.load {fmt(curl['250 MB json.load'])}", "< curl + 3 s"),
        ("250 MB JSON: longest frame gap", fmt(prog["250 MB gap"]), f"idle window {fmt(prog['idle gap'])}", "< 100 ms"),
        ("250 MB JSON: memory growth at peak", f"{prog['250 MB peak MiB']:.0f} MiB", f"body {mib(sizes['250']):.0f} MiB", "< 3x body"),
        ("1 MB JSON: Ctrl+Enter -> tree", fmt(prog["1 MB tree"]), f"curl {fmt(curl['1 MB'])}", "< curl + 50 ms"),
        ("1 MB JSON: Ctrl+Enter -> status row (before the tree)", fmt(prog["1 MB status"]), f"curl {fmt(curl['1 MB'])}", ""),
        ("1 MB JSON: longest frame gap", fmt(prog["1 MB gap"]), f"idle window {fmt(prog['idle gap'])}", "< 33 ms"),
        ("Typing in the URL field, key -> frame median / worst, 20 MB shown",
         f"{fmt(prog['typing 20 MB'][0])} / {fmt(prog['typing 20 MB'][1])}",
         f"none shown {fmt(prog['typing none'][0])} / {fmt(prog['typing none'][1])}", "as fast as none"),
    ]
    width = max(len(r[0]) for r in rows)
    print(f"{'Measure':<{width}}  {'Tavelin':>16}  {'Same-run baseline':<48}  Goal")
    for name, ours, base, goal in rows:
        print(f"{name:<{width}}  {ours:>16}  {base:<48}  {goal}")
    print()
    print("Small held bodies, head -> first rows' data (median of 5): native index (open, layout, slice) "
          "beside the page's fetch + decode + JSON.parse alone")
    for size, row in prog["small"].items():
        print(f"  {size // 1024:>5} KiB: native {fmt(row['native']):>8}   page read + parse {fmt(row['page']):>8}")


def main():
    binary, tool = sys.argv[1:3]
    bodies = {"/tiny": b'{"ok":true}', "/one-mb": json_body(1 << 20), "/twenty-mb": big_json(20 << 20),
              "/fifty-mb": big_json(50 << 20), "/big": big_json(250 << 20)}
    for size in SMALL_SIZES:
        bodies[f"/size-{size}"] = json_body(size)
    sizes = {"50": len(bodies["/fifty-mb"]), "250": len(bodies["/big"])}
    with open(os.path.join(HERE, "..", "src", "shell", "wire.json")) as f:
        wire = json.load(f)
    body_path = wire["transportPrefix"] + wire["bodyPath"]
    server, base = serve(bodies)
    try:
        for run in range(RUNS):
            work = tempfile.mkdtemp(prefix="tavelin-viewer-bench-")
            try:
                curl = curl_figures(base)
                prog = run_program(binary, tool, work, base, body_path)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
            print(f"--- run {run + 1} of {RUNS} (load average {load})")
            table(prog, curl, sizes)
            sys.stdout.flush()
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
