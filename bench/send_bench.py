"""A tiny send, key -> status row, in several builds alternated in the same minutes.

The send step of frame_bench.py alone: each round starts every build on a
fresh copy of the same data folder and sends ten tiny requests, each in a tab
that has shown no answer yet, then times curl fetching the same answer. Also
prints, per build, the median gaps between the animation frames that follow
the key (the paints a send costs, in order). Prints figures; asserts nothing.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
    python3 bench/send_bench.py TAVELIN-CMD TAVELIN [TAVELIN...]
BENCH_SEND_ROUNDS (default 3) rounds, BENCH_RUNS (default 10, at most 10) sends per start.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_bench import KEYS, Driver, Page, ctrl, json_body, median, open_request, program_env, seed, serve, start  # noqa: E402
import window_bench  # noqa: E402
from smoke import env_int, pick  # noqa: E402

ROUNDS = env_int("BENCH_SEND_ROUNDS", 3, 1)
SENDS = min(10, env_int("BENCH_RUNS", 10, 2))

# The animation frames of the next 400 ms after the next key, as gaps.
TRACE = r"""
window.__trace = null;
addEventListener('keydown', (e) => {
  const t0 = e.timeStamp, out = [], marks = [];
  let last = t0, seen = '';
  // When the page's state changes, relative to the key: the button's label,
  // the pane's loading view, the status row.
  const look = () => {
    const b = [...document.querySelectorAll('button')].find((x) => /^(Send|Sending)$/.test(x.textContent.trim()));
    const now = [b ? b.textContent.trim() : '-', document.body.textContent.includes('Sending request...') ? 'L' : '-',
      document.querySelector('[data-testid=status-row]') ? 'S' : '-', document.querySelector('[data-tab-id] .animate-spin') ? 'R' : '-'].join(' ');
    if (now !== seen) { seen = now; marks.push([+(performance.now() - t0).toFixed(1), now]) }
  };
  const mo = new MutationObserver(look);
  mo.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const tick = (t) => { out.push(+(t - last).toFixed(1)); last = t;
    if (marks.length < 40) marks.push(['raf', +(t - t0).toFixed(1), +(performance.now() - t0).toFixed(1), !!document.querySelector('[data-testid=status-row]')]); if (t - t0 < 400) requestAnimationFrame(tick); else { mo.disconnect(); window.__trace = [out, marks] } };
  requestAnimationFrame(tick);
}, { capture: true, once: true });
"""


def sends(binary, home):
    times, traces = [], []
    with Driver(env=program_env(home)) as d:
        s, _ = start(d, binary)
        page = Page(s)
        for i in range(SENDS):
            open_request(s, f"Request {i}")
            s.find_all(css="input[placeholder='Enter request URL...']")[0].click()
            time.sleep(0.3)
            s.execute(TRACE)
            times.append(page.probe("keydown", {"sel": "[data-testid=status-row]"}, lambda: ctrl(s, KEYS["Enter"])))
            s.wait_for("return window.__trace !== null")
            gaps, marks = s.execute("return window.__trace")
            traces.append(gaps)
            if os.environ.get("BENCH_SEND_MARKS"):
                print(f"  {os.path.basename(os.path.dirname(os.path.dirname(binary)))} {times[-1]:.0f} ms; frames {gaps[:6]}; marks {marks}", file=sys.stderr)
        s.close()
    return times, traces


def main():
    tool, binaries = sys.argv[1], sys.argv[2:]
    servers = serve({"/tiny": b'{"ok":true}', "/one-mb": json_body(window_bench.ONE_MB)})
    base = servers[1]
    work = tempfile.mkdtemp(prefix="tavelin-send-bench-")
    figures = {b: [] for b in binaries}
    frames = {b: [] for b in binaries}
    curls = []
    try:
        saved = window_bench.REQUESTS
        window_bench.REQUESTS = pick(2000, 60)
        seeded = os.path.join(work, "seed")
        seed(tool, seeded, [f"{base}/tiny"] * 10)
        window_bench.REQUESTS = saved
        for r in range(ROUNDS):
            for b in binaries:
                home = os.path.join(work, "home")
                shutil.rmtree(home, ignore_errors=True)
                shutil.copytree(seeded, home)
                t, tr = sends(b, home)
                figures[b] += t
                frames[b] += tr
            for _ in range(SENDS):
                t0 = time.monotonic()
                subprocess.run(["curl", "-s", "-o", "/dev/null", f"{base}/tiny"], check=True)
                curls.append((time.monotonic() - t0) * 1000)
            load = " / ".join(f"{x:.1f}" for x in os.getloadavg())
            print(f"round {r + 1}: " + ", ".join(f"{b}: {median(figures[b][-SENDS:]):.0f} ms" for b in binaries)
                  + f", curl {median(curls[-SENDS:]):.0f} ms (load {load})", flush=True)
    finally:
        servers[0].shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print(f"curl: median {median(curls):.0f} ms")
    for b in binaries:
        xs = figures[b]
        n = min(len(t) for t in frames[b])
        gaps = [statistics.median(t[i] for t in frames[b]) for i in range(min(n, 6))]
        print(f"{b}: key -> status row median {median(xs):.0f} ms (min {min(xs):.0f}, max {max(xs):.0f}, n {len(xs)});"
              f" frame gaps after the key, medians: {gaps}")


if __name__ == "__main__":
    main()
