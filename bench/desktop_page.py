"""The desktop store through the first-run guide, whole, in the real window.

Writes a store the way the other application writes one
(bench_desktop_store), then, for every program given, in alternating
rounds on fresh copies of the same home: the guide's "Import from Postman"
click to the frame showing "Import Complete", with the longest frame gap
meanwhile, beside `cat` of the store's folder in the same round (goal: 4x,
gap under 100 ms) and the idle window's own longest gap.

Stamps on the way, taken from the page without touching the program: the
import worker's first and last part of converted collections reaching the
page, and its closing message, with the longest frame gap up to it (and
when each gap over 250 ms began, in ms from the click). The
rest, up to "Import Complete", is the storing of the batch, cut into its
steps by the transport's message and the first stored row drawn (see
PHASES).

With STEPS=1, first the worker's steps one by one on the page of the first
program (reading the held text in parts of 1, 4 and 16 MiB, decoding it
part by part and joined or whole at once, parsing, writing out each
collection, passing the parts as a message would), each beside the other
ways of the same step: component figures.

Prints figures; asserts nothing. Run through bench/desktop_page.sh.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from webdriver import Driver, program_env  # noqa: E402
from window import Window  # noqa: E402
from window_bench import PROBES, fmt  # noqa: E402
from smoke import pick  # noqa: E402

FRAME = "!!document.querySelector('[data-testid=onboarding-dialog]')"

# Every worker's messages are stamped as they reach the page: the guide's
# worker sets `onmessage`, so the setter wraps what it is given.
STAMPS = r"""
window.__stamps = { parts: 0, first: 0, last: 0, closing: 0, t0: 0, readGap: 0, long: [], lastFrame: 0 };
const own = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
Object.defineProperty(Worker.prototype, 'onmessage', {
  configurable: true,
  get() { return own.get.call(this) },
  set(fn) {
    own.set.call(this, (e) => {
      const st = window.__stamps, now = performance.now();
      if (e.data && e.data.collections) { st.parts++; if (!st.first) st.first = now; st.last = now }
      else if (e.data && ('read' in e.data || 'failure' in e.data)) {
        // The storing starts in this task: the gap up to here is the reading's.
        st.readGap = Math.max(st.readGap, now - st.lastFrame);
        st.closing = now;
      }
      return fn.call(this, e);
    });
  },
});
// The answer's parts read from the private scheme after the call went out:
// the transport reads each part's bytes (Response.arrayBuffer, looked up
// when called), so the first read cuts the store call into the upload and
// the back end, then the answer carried and read.
{
  const read = Response.prototype.arrayBuffer;
  Response.prototype.arrayBuffer = function () {
    const st = window.__stamps;
    if (st.sent && !st.answer && String(this.url).includes('/data/')) st.answer = performance.now();
    return read.call(this);
  };
}
// The batch's arguments handed to the bridge: the transport's message to
// the relay, which names the command in its header.
performance.setResourceTimingBufferSize(100000);
document.addEventListener('__tavelinIpc', (e) => {
  const st = window.__stamps, head = String(e.detail).split('\n', 1)[0];
  if (!st.sent && head.includes('"store_import"')) st.sent = performance.now();
}, true);
// The longest frame gap from the click to the worker's closing message, and
// every gap over 50 ms until "Import Complete" (its start, its length).
addEventListener('click', (e) => {
  const st = window.__stamps;
  st.t0 = e.timeStamp;
  st.lastFrame = performance.now();
  st.gaps = [];
  const frame = (now) => {
    if (window.__done) return;
    const gap = now - st.lastFrame;
    if (!st.closing) st.readGap = Math.max(st.readGap, gap);
    if (gap > 250 && !st.closing) st.long.push([Math.round(st.lastFrame - st.t0), Math.round(gap)]);
    if (gap > 50) st.gaps.push([st.lastFrame, gap]);
    // The first frame that draws a stored collection in the sidebar.
    if (st.sent && !st.rows && document.querySelector('[data-testid=collection-row]')) st.rows = now;
    st.lastFrame = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}, { capture: true, once: true });
"""

# The storing's steps, from the stamps: the batch built and written
# (closing message -> handed to the bridge), the store call up to the
# first frame that draws a stored collection (upload, back end, answer
# carried and read, rows built; the command alone is timed by
# bench/store_import.sh), then the rest up to "Import Complete" (requests
# joined, unfolding, newest request opened); each with its longest frame
# gap. The transport's own fetches are not in WebKit's resource timing
# for the private scheme; the first read of an answer part cuts the store
# call in two (upload and back end; answer carried and read, rows built).
PHASES = r"""const st = window.__stamps, done = window.__done, rows = st.rows || done;
const answer = st.answer || rows;
const marks = [['batch written', st.closing, st.sent], ['store call to rows drawn', st.sent, rows], ['rows drawn to done', rows, done],
  ['upload and back end', st.sent, answer], ['answer read to rows drawn', answer, rows]];
return marks.map(([name, a, b]) => [name, b - a,
  Math.max(0, ...st.gaps.filter(([s, g]) => s + g > a && s < b).map(([s, g]) => Math.min(s + g, b) - Math.max(s, a)))]);"""

# With GAPS=1: every gap over 50 ms from the answer's first read to "Import
# Complete", as [ms after that read, length], with the first drawn row's time.
AFTER = "gaps after the answer's first read"
GAPS_AFTER_ANSWER = r"""const st = window.__stamps, a = st.answer || st.sent;
return { rows: Math.round((st.rows || window.__done) - a),
  gaps: st.gaps.filter(([s, g]) => s + g > a).map(([s, g]) => [Math.round(s - a), Math.round(g)]) };"""


def poll(s, script, limit=pick(900, 120)):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        got = s.execute(script)
        if got:
            return got
        time.sleep(0.25)
    return None


STEPS_SCRIPT = r"""window.__steps = null; (async () => {
  const st = {}; let t = performance.now(); const lap = (k) => { const n = performance.now(); st[k] = n - t; t = n };
  const h = await window.__TAVELIN_IPC__.invoke('hold_postman_app_data', {}); lap('hold_postman_app_data');
  const url = location.origin + arguments[0] + encodeURIComponent(h.handle);
  const MiB = 1 << 20;
  let bufs = [];
  for (const size of [16, 4, 1]) {
    const parts = Math.ceil(h.bytes / (size * MiB)); bufs = []; t = performance.now();
    for (let i = 0; i < parts; i++) bufs.push(new Uint8Array(await (await fetch(`${url}/${i}/${parts}`)).arrayBuffer()));
    lap(`read in ${size} MiB parts, one at a time`);
  }
  const d = new TextDecoder(); const pieces = bufs.map((b) => d.decode(b, { stream: true })); pieces.push(d.decode()); lap('decode part by part');
  const joined = pieces.join(''); lap('join the pieces');
  JSON.parse(joined); lap('parse the joined text');
  const whole = new Uint8Array(h.bytes); let o = 0; for (const b of bufs) { whole.set(b, o); o += b.length } lap('lay the parts into one buffer');
  const text = new TextDecoder().decode(whole); lap('decode the buffer at once');
  const parsed = JSON.parse(text); lap('parse the text decoded at once');
  for (const c of parsed.collections) JSON.stringify(c); lap('write out each collection');
  const slices = []; for (let i = 0; i < parsed.collections.length; i += 24) slices.push(parsed.collections.slice(i, i + 24));
  t = performance.now(); for (const sl of slices) structuredClone(sl); lap(`structured clone of ${slices.length} parts`);
  window.__steps = st })().catch((e) => { window.__steps = { error: String(e) } })"""


def steps(binary, template, work):
    home = os.path.join(work, "steps")
    shutil.copytree(template, home)
    with Driver(env=program_env(home)) as driver:
        s = driver.session(binary)
        s.wait_for("return " + FRAME, timeout=60)
        s.execute(STEPS_SCRIPT, "/__tavelin__/body/")
        got = poll(s, "return window.__steps", 600)
        s.close()
    print("the worker's steps on the page (component figures):")
    for k, v in (got or {"error": "no answer"}).items():
        print(f"  {k.ljust(40)} {v if k == 'error' else fmt(float(v))}")


def one_round(binary, template, work):
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(template, home)
    store = os.path.join(home, ".config", "Postman", "Partitions")
    t0 = time.perf_counter()
    # Every file of the store, blob files in their folders included.
    subprocess.run(f"find {store}/*/IndexedDB -type f -exec cat {{}} + > /dev/null", shell=True, check=True)
    cat = (time.perf_counter() - t0) * 1000
    with Driver(env=program_env(home)) as driver:
        s = driver.session(binary)
        s.wait_for("return " + FRAME, timeout=60)
        w = Window(s)
        w.button("Get Started", prefix=True).click()
        w.button("Next").click()
        s.execute(PROBES)
        s.execute(STAMPS)
        s.execute("window.__gaps.start()")
        time.sleep(pick(3, 0.5))
        idle = float(s.execute("return window.__gaps.stop()"))
        s.execute("""window.__done = 0;
          const poll = () => [...document.querySelectorAll('*')].some((e) => e.childElementCount === 0 && e.textContent.trim() === 'Import Complete')
            ? requestAnimationFrame(() => { window.__done = performance.now() }) : setTimeout(poll, 20);
          poll();""")
        s.execute("window.__gaps.start()")
        w.button("Import from Postman", prefix=True).click()
        done = poll(s, "return window.__done")
        gap = float(s.execute("return window.__gaps.stop()"))
        st = s.execute("return window.__stamps")
        phases = s.execute(PHASES) if done else []
        after = s.execute(GAPS_AFTER_ANSWER) if done and os.environ.get("GAPS") else None
        s.close()
    if not done:
        return {"error": "no Import Complete within the limit", "cat": cat}
    t = st["t0"]
    got = {"cat": cat, "idle": idle, "gap": gap, "total": done - t, "first": st["first"] - t, "last": st["last"] - t,
           "closing": st["closing"] - t, "parts": st["parts"], "store": done - st["closing"], "read gap": st["readGap"], "long": st["long"]}
    for name, length, longest in phases:
        got[name] = length
        got[name + " gap"] = longest
    if after is not None:
        got[AFTER] = after
    return got


def main():
    store_tool, megabytes, rounds, binaries = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    work = tempfile.mkdtemp(prefix="tavelin-desktop-page-")
    try:
        template = os.path.join(work, "template")
        os.makedirs(template)
        made = subprocess.run([store_tool, template, megabytes], check=True, capture_output=True, text=True)
        print(made.stdout.strip().splitlines()[-1], flush=True)
        if os.environ.get("STEPS") == "1":
            steps(binaries[0], template, work)
        results = {b: [] for b in binaries}
        for r in range(rounds):
            for b in binaries:
                got = one_round(b, template, work)
                results[b].append(got)
                print(f"round {r + 1} {b}: " + ", ".join(f"{k} {v if k in ('parts', 'long') else fmt(float(v))}" for k, v in got.items() if not isinstance(v, dict)), flush=True)
                if isinstance(got.get(AFTER), dict):
                    print(f"  {AFTER}: first row drawn at {got[AFTER]['rows']} ms; gaps [start, length] {got[AFTER]['gaps']}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print()
    keys = ("total", "first", "last", "closing", "read gap", "store", "gap", "idle", "cat")
    steps = ("batch written", "store call to rows drawn", "rows drawn to done", "upload and back end", "answer read to rows drawn")
    print("medians".ljust(12) + "".join(k.rjust(10) for k in keys) + "  (ms from the click; store = closing message -> Import Complete)")
    for b in binaries:
        ok = [g for g in results[b] if "error" not in g]
        if not ok:
            print(b, "no complete round")
            continue
        med = {k: sorted(g[k] for g in ok)[len(ok) // 2] for k in keys}
        print(os.path.basename(os.path.dirname(b)).ljust(12)[:12] + "".join(fmt(float(med[k])).rjust(10) for k in keys)
              + f"   {med['total'] / med['cat']:.0f}x cat")
    print()
    print("storing, medians".ljust(18) + "".join(k.rjust(28) for k in steps) + "  (step / its longest frame gap)")
    for b in binaries:
        ok = [g for g in results[b] if "error" not in g and steps[0] in g]
        if not ok:
            continue
        med = {k: sorted(g[k] for g in ok)[len(ok) // 2] for k in steps + tuple(k + " gap" for k in steps)}
        print(os.path.basename(os.path.dirname(b)).ljust(18)[:18]
              + "".join(f"{fmt(float(med[k]))} / {fmt(float(med[k + ' gap']))}".rjust(28) for k in steps))
    if any(not [g for g in results[b] if "error" not in g] for b in binaries):
        sys.exit("a build completed no round")


if __name__ == "__main__":
    main()
