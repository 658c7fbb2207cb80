"""The frames of an import through the dialog, in two builds taken in turns.

For GitHub's REST API description (JSON and YAML editions, OpenAPI tab) and
two Postman collections of 1,077 and 1,997 requests in folders, each into a
new workspace, every frame from the click on "Import" until the editor shows
the newest request is stamped, with what the page showed at that frame
(dialog, tree rows, every collection counted, editor). Prints per import:
the click to the frame whose tree counts every request; the longest frame
gap until then (import_goals' figure); the longest gap until the newest
request is open; and the frames over `SLOW_MS` with what changed in them.
The builds are run in turns (A B A B ...), so both see the same load; the
bare WebKitGTK window's longest idle gap over 5 s in each round is the
machine's own figure. Prints figures; asserts nothing.

  bench/import.sh tree BASE_BINARY
  ROUNDS (default 2) rounds; SLOW_MS (default 34) the frames listed; FRAMES=1
  prints every frame of every import.
"""

import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from webdriver import Driver, program_env  # noqa: E402
from window_bench import PROBES, fmt, start  # noqa: E402
from import_bench import IMPORT_PROBES, OUT, open_import_tab, operations_per_tag, wait_value  # noqa: E402
from import_goals import postman_collection  # noqa: E402
from smoke import env_int, pick  # noqa: E402

ROUNDS = env_int("ROUNDS", 2, 1)
SLOW_MS = float(os.environ.get("SLOW_MS", "34"))

# Every frame after the click: its time from the click and what it showed.
# The frame's state is read in its animation-frame callback, before it is
# laid out and painted, so a long gap after a frame is mostly the drawing
# of what that frame shows plus the tasks that come before the next one.
TIMELINE = r"""
if (!window.__tl) {
  const tl = (window.__tl = { frames: [], on: false, t0: 0, url: null });
  const state = () => {
    const rows = document.querySelectorAll('[data-testid=collection-row], [data-testid=request-row]').length;
    const url = document.querySelector('[data-testid=request-editor] input[name=url]')?.value ?? null;
    return [document.querySelector('[data-testid=import-dialog]') ? 1 : 0, rows, window.__imp && window.__imp.tree !== null ? 1 : 0,
            url === null ? 0 : url === tl.url ? 2 : 1];
  };
  window.__tlArm = (url) => { tl.frames = []; tl.url = url; tl.on = false;
    const onClick = (e) => {
      if (!(e.target instanceof Element) || !e.target.closest('[data-testid=import-button]')) return;
      removeEventListener('click', onClick, true);
      tl.t0 = e.timeStamp; tl.on = true; let after = -1;
      const loop = (t) => {
        if (!tl.on) return;
        const st = state();
        tl.frames.push([t - tl.t0, ...st]);
        if (after < 0 && st[2] === 1 && (st[3] === 2 || (tl.url === null && st[3] === 1))) after = 3;
        if (t - tl.t0 > 30000) { tl.on = false; return }
        if (after > 0 && --after === 0) { tl.on = false; return }
        requestAnimationFrame(loop);
      };
      requestAnimationFrame(loop);
    };
    addEventListener('click', onClick, true);
  };
}
return true
"""


def import_once(s, path, tab, want, newest_url):
    s.execute(IMPORT_PROBES)
    s.execute(PROBES)
    s.execute(TIMELINE)
    s.execute("window.__imp.preview = null")
    open_import_tab(s, tab)
    s.wait_element(css="[data-testid=import-file-input]", visible=False).type(path)
    wait_value(s, "return window.__imp.preview")
    s.execute("window.__armTree(arguments[0])", want)
    s.execute("window.__tlArm(arguments[0])", newest_url)
    s.wait_element(css="[data-testid=import-button]").click()
    tree = wait_value(s, "return window.__imp.tree")
    s.wait_for("return !window.__tl.on", timeout=120)
    frames = s.execute("return window.__tl.frames")
    return tree, frames


def summarise(tree, frames):
    """(tree, gap until tree, gap until open, slow frames) from a timeline."""
    gap_tree = gap_open = 0.0
    slow = []
    prev_t, prev = 0.0, None
    for f in frames:
        t, st = f[0], f[1:]
        gap = t - prev_t
        gap_open = max(gap_open, gap)
        if t <= tree:
            gap_tree = max(gap_tree, gap)
        if gap > SLOW_MS:
            slow.append(f"{gap:.0f}ms@{prev_t:.0f}[{show(prev)}]")
        prev_t, prev = t, st
    return tree, gap_tree, gap_open, slow


def show(st):
    if st is None:
        return "click"
    dialog, rows, complete, editor = st
    return f"{'dialog ' if dialog else ''}{rows} rows{' counted' if complete else ''}{' newest open' if editor == 2 else ' editor' if editor else ''}"


def newest_url_of(s):
    ws = s.execute("return localStorage.getItem('tavelin-active-workspace')")
    stored = s.invoke("list_requests", {"workspaceId": ws, "collectionId": None})["value"]
    return max(stored, key=lambda r: r["sortOrder"])["url"] if stored else None


def run_build(binary, work, inputs):
    home = tempfile.mkdtemp(dir=work)
    out = {}
    with Driver(env=program_env(home)) as driver:
        s, _ = start(driver, binary)
        time.sleep(pick(2, 0.5))
        s.execute(PROBES)
        s.execute("window.__gaps.start()")
        time.sleep(pick(5, 1))
        out["idle"] = float(s.execute("return window.__gaps.stop()"))
        for label, path, tab, want, url in inputs:
            # The newest request's URL as stored; the first run learns it.
            tree, frames = import_once(s, path, tab, want, url[0])
            if url[0] is None:
                url[0] = newest_url_of(s)
            out[label] = summarise(tree, frames)
            if os.environ.get("FRAMES"):
                print(label, "tree", round(tree), " ".join(f"{f[0]:.0f}[{show(f[1:])}]" for f in frames), flush=True)
        s.close()
    return out


def main():
    new, base = sys.argv[1:3]
    json_path = os.path.join(OUT, "github.json")
    yaml_path = os.path.join(OUT, "github.yaml")
    github = operations_per_tag(json.load(open(json_path)))
    work = tempfile.mkdtemp(prefix="tavelin-import-tree-")
    inputs = [("GitHub JSON", json_path, "OpenAPI", github, [None]), ("GitHub YAML", yaml_path, "OpenAPI", github, [None])]
    for name, size in (("Travel API", pick(1077, 40)), ("Commerce API", pick(1997, 60))):
        path = os.path.join(work, name.replace(" ", "_") + ".json")
        coll = postman_collection(name, size)
        json.dump(coll, open(path, "w"))
        inputs.append((name, path, "Postman", {f["name"]: len(f["item"]) for f in coll["item"]}, [None]))
    try:
        # A first run learns each newest URL, so that every measured run waits for it.
        run_build(base, work, inputs)
        for r in range(ROUNDS):
            for label, binary in (("new", new), ("base", base)) if r % 2 == 0 else (("base", base), ("new", new)):
                load0 = open("/proc/loadavg").read().split()[0]
                got = run_build(binary, work, inputs)
                load1 = open("/proc/loadavg").read().split()[0]
                print(f"--- round {r + 1} {label} (load {load0} -> {load1}; idle window's longest gap over 5 s {fmt(got['idle'])})", flush=True)
                for name, *_ in inputs:
                    tree, gap_tree, gap_open, slow = got[name]
                    print(f"  {name:<13} tree {fmt(tree):>7}  gap to tree {fmt(gap_tree):>6}  gap to newest open {fmt(gap_open):>6}   {' '.join(slow)}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
