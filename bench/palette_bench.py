"""The command palette with 2,000 requests beside the bare window's menu over
a full-window backdrop, in the same minutes.

Runs the window bench's palette step (Ctrl+K until an entry shows, at once
one key "9", Escape; BENCH_RUNS times) in the bare window and in each given
build of the program, in rounds whose order alternates, so that builds are
compared under the same load. Each open and key is also split at the end of
its event's script and at the end of each frame:

  shown: script | frame with the entries: start, end | the frame after (the bench's figure)
  key:   script | first frame: start, end (the bench's figure) | the frame after

and a key typed 1.5 s after the menu shows, when a user has read the list
("paused key", split like the key).

Prints figures; asserts nothing.

  bench/window.sh palette [PROGRAM...]   this build, then any other builds' tavelin
  BENCH_PALETTE_ROUNDS=3 (default)
"""

import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_bench import RUNS, Driver, Page, ctrl, program_env, start  # noqa: E402
import frame_bench  # noqa: E402
import window_bench  # noqa: E402
from smoke import env_int, pick  # noqa: E402

ROUNDS = env_int("BENCH_PALETTE_ROUNDS", 3, 1)
PAUSE_S = pick(1.5, 0.2)

# `__split(type, sel)` times the next event of `type`: the end of its script
# (the last mutation callback before the frame: they run after the script
# that made the changes), then the frames up to the first whose
# animation-frame callback sees `sel` (any frame when `sel` is null): that
# callback's start, that frame's end (a message posted from the callback runs
# after the frame) and the end of the frame after.
SPLIT = r"""
if (!window.__split) {
  const after = (fn) => { const c = new MessageChannel(); c.port1.onmessage = fn; c.port2.postMessage(0) };
  let pending = null;
  window.__splitResult = null;
  window.__split = (type, sel) => { window.__splitResult = null; pending = { type, sel } };
  const onEvent = (e) => {
    const p = pending;
    if (!p || e.type !== p.type) return;
    pending = null;
    const t0 = e.timeStamp;
    const r = { script: 0 };
    const mutations = new MutationObserver(() => { r.script = performance.now() - t0 });
    mutations.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    const seen = () => !p.sel || !!document.querySelector(p.sel);
    const poll = () => requestAnimationFrame(() => {
      if (!seen()) { poll(); return }
      mutations.disconnect();
      r.raf1 = performance.now() - t0;
      after(() => {
        r.frame1 = performance.now() - t0;
        requestAnimationFrame(() => after(() => { r.frame2 = performance.now() - t0; window.__splitResult = r }));
      });
    });
    poll();
  };
  addEventListener('keydown', onEvent, true);
}
return true
"""


def split(s, event, sel, act):
    s.execute("window.__split(arguments[0], arguments[1])", event, sel)
    act()
    s.wait_for("return window.__splitResult !== null", timeout=60)
    r = s.execute("return window.__splitResult")
    return (r["script"], r["raf1"], r["frame1"], r["frame2"])


def palette_figures(s, entry):
    """Per open, per key at once and per key after a pause: (script, frame start, frame end, frame after) in ms."""
    s.execute(SPLIT)
    opens, keys, paused = [], [], []
    for _ in range(RUNS):
        opens.append(split(s, "keydown", entry, lambda: ctrl(s, "k")))
        keys.append(split(s, "keydown", None, lambda: s.press("9")))
        s.press("\ue00c")
        s.wait_for(f"return document.querySelectorAll({json.dumps(entry)}).length === 0")
    # The user reads the list before typing.
    for _ in range(RUNS):
        ctrl(s, "k")
        s.wait_for(f"return document.querySelectorAll({json.dumps(entry)}).length > 0")
        time.sleep(PAUSE_S)
        paused.append(split(s, "keydown", None, lambda: s.press("9")))
        s.press("\ue00c")
        s.wait_for(f"return document.querySelectorAll({json.dumps(entry)}).length === 0")
    return opens, keys, paused


def run_bare(bare, work):
    with Driver(env=program_env(os.path.join(work, "bare"))) as driver:
        s = driver.session(bare)
        s.wait_for("return document.readyState === 'complete' && !!document.getElementById('url')")
        Page(s)
        figures = palette_figures(s, "#lines .line")
        s.close()
    return figures


def run_program(binary, tool, work):
    home = os.path.join(work, "program")
    frame_bench.TOOL = tool
    frame_bench.seed_requests(home, [], window_bench.REQUESTS)
    with Driver(env=program_env(home)) as driver:
        s, _ = start(driver, binary)
        s.wait_element(xpath="//*[@data-testid='request-row']", timeout=60)
        figures = palette_figures(s, "[cmdk-item]")
        s.close()
    return figures


def medians(rows):
    return tuple(statistics.median(r[k] for r in rows) for k in range(4))


def cells(rows):
    return " ".join(f"{x:4.0f}" for x in medians(rows))


def main():
    tool, bare = sys.argv[1:3]
    programs = sys.argv[3:]
    names = ["bare"] + [f"build {i + 1}" for i in range(len(programs))]
    for i, p in enumerate(programs):
        print(f"build {i + 1}: {p}")
    print(f"{RUNS} opens per session, medians in ms from the key's time stamp: the end of its script (0: no change) /"
          " the start of the first frame that shows the entries (shown) or of the next frame (key) / that frame's end /"
          " the end of the frame after; the bench's figures are the frame after (shown) and the first frame's end (key);"
          f" paused key: a key {PAUSE_S} s after the menu shows")
    totals = {n: ([], [], []) for n in names}
    for rnd in range(ROUNDS):
        order = list(range(len(names)))
        if rnd % 2:
            order = [0] + order[:0:-1]
        for k in order:
            work = tempfile.mkdtemp(prefix="tavelin-palette-bench-")
            try:
                opens, keys, paused = run_bare(bare, work) if k == 0 else run_program(programs[k - 1], tool, work)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            totals[names[k]][0].extend(opens)
            totals[names[k]][1].extend(keys)
            totals[names[k]][2].extend(paused)
            load = " / ".join(f"{x:.1f}" for x in os.getloadavg())
            print(f"round {rnd + 1} {names[k]:<8} shown {cells(opens)}   key {cells(keys)}   paused key {cells(paused)}   load {load}")
            sys.stdout.flush()
    print("all rounds:")
    for n in names:
        opens, keys, paused = totals[n]
        print(f"  {n:<8} shown {cells(opens)}   key {cells(keys)}   paused key {cells(paused)}")


if __name__ == "__main__":
    main()
