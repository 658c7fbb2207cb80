"""Streamed assistant answers in the real window, beside the same stream in a bare page.

A loopback server plays the provider's event stream: one event per write,
a pause before each. The automation build reaches it as its assistant
endpoint; a bare WebKitGTK window reads the same bytes with fetch and
appends each text delta to a text node. For each answer both print the time
from the start to the frame after the last part, the longest gap between
two frames, and the time from the server writing the first part to the
frame that shows it. Two runs. Prints figures; asserts nothing.

Run through bench/window.sh assistant (a session bus, Xvfb, both builds).
"""

import http.server
import json
import os
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_bench import Driver, fmt, program_env, start  # noqa: E402
from smoke import SMOKE, pick  # noqa: E402

KEY = "sk-ant-bench-0123456789"
PAUSE_MS = float(os.environ.get("BENCH_STREAM_PAUSE_MS", "2"))
# (label, answer bytes, parts); BENCH_ASSISTANT_ANSWERS=16k (or 3m) runs one of them.
ANSWERS = [("16 KB in 1,000 parts", 16 * 1024, 1000), ("3 MB in 1,000 parts", 3 * 1024 * 1024, 1000)]
if SMOKE:
    ANSWERS = [("16 KB in 50 parts", 16 * 1024, 50), ("64 KB in 50 parts", 64 * 1024, 50)]
_only = os.environ.get("BENCH_ASSISTANT_ANSWERS", "")
if _only:
    ANSWERS = [a for a in ANSWERS if a[0].lower().startswith(_only.lower().replace("k", " kb").replace("m", " mb"))]
END = "END-OF-ANSWER"


def answer_text(size):
    """Markdown-like prose with paragraphs, bold and code spans."""
    para = ("The **endpoint** `GET /users/{id}` answers the user record; it needs a bearer token. " * 4).strip() + "\n\n"
    return (para * (size // len(para) + 1))[:size - len(END) - 2] + "\n\n" + END


def sse(value):
    return ("event: %s\ndata: %s\n\n" % (value["type"], json.dumps(value, separators=(",", ":")))).encode()


def events(text, parts):
    step = max(1, -(-len(text) // parts))
    out = [sse({"type": "message_start", "message": {"id": "m", "type": "message", "role": "assistant", "content": []}}),
           sse({"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}})]
    deltas = [sse({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": text[i:i + step]}})
              for i in range(0, len(text), step)]
    tail = [sse({"type": "content_block_stop", "index": 0}),
            sse({"type": "message_delta", "delta": {"stop_reason": "end_turn"}}), sse({"type": "message_stop"})]
    return out, deltas, tail


class Streams(http.server.ThreadingHTTPServer):
    daemon_threads = True
    answer = None  # (head, deltas, tail)
    first_written = None  # wall ms when the first delta was written


def serve():
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def cors(self):
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Access-Control-Allow-Methods", "GET, POST")

        def do_OPTIONS(self):
            self.send_response(204)
            self.cors()
            self.send_header("Content-Length", "0")
            self.end_headers()

        def stream(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            head, deltas, tail = self.server.answer
            self.send_response(200)
            self.cors()
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"".join(head))
            self.wfile.flush()
            for n, part in enumerate(deltas):
                time.sleep(PAUSE_MS / 1000)
                if n == 0:
                    self.server.first_written = time.time() * 1000
                self.wfile.write(part)
                self.wfile.flush()
            self.wfile.write(b"".join(tail))
            self.wfile.flush()
            self.close_connection = True

        do_GET = stream
        do_POST = stream

        def log_message(self, *a):
            pass

    server = Streams(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


# Frame gaps and the first painted part, the same in both windows.
PROBE = r"""
const b = (window.__stream = { maxGap: 0, last: performance.now(), on: true, firstPainted: null, done: null, inFrame: false, slow: 0 });
// After a frame has been drawn: a timer set during it, or the next frame's
// callback, whichever comes first. A message on a MessageChannel, which
// this used before, often arrived frames after the frame it was posted in
// (in the program, under load, up to seconds after).
const once = (fn) => { let ran = false; return () => { if (!ran) { ran = true; fn() } } };
b.afterDrawn = (fn) => { const f = once(fn); setTimeout(f, 0); requestAnimationFrame(f) };
// `inFrame`: set by the first callback of each frame, cleared once that
// frame has been drawn.
const loop = (t) => {
  if (!b.on) return;
  b.maxGap = Math.max(b.maxGap, t - b.last); if (t - b.last > 50) b.slow++; b.last = t; b.inFrame = true;
  b.afterDrawn(() => { b.inFrame = false });
  requestAnimationFrame(loop);
};
requestAnimationFrame(loop);
b.afterFrame = (fn) => requestAnimationFrame(() => b.afterDrawn(fn));
// After the frame that shows a change made now: this one when the change
// is made while the frame is being drawn, else the next.
b.afterShown = (fn) => { if (!b.inFrame) return b.afterFrame(fn); b.afterDrawn(fn) };
b.wall = () => performance.timeOrigin + performance.now();
return true
"""

# The bare page: fetch, split events, append each delta to one text node.
BARE_READ = r"""
const [url, done] = arguments;
const b = window.__stream;
const out = document.createElement('pre');
out.style.whiteSpace = 'pre-wrap';
document.body.appendChild(out);
const node = document.createTextNode('');
out.appendChild(node);
const t0 = performance.now();
let buffer = '';
let first = true;
fetch(url).then(async (r) => {
  const reader = r.body.getReader();
  const decoder = new TextDecoder();
  for (;;) {
    const { value, done: end } = await reader.read();
    if (end) break;
    buffer += decoder.decode(value, { stream: true });
    let cut;
    while ((cut = buffer.indexOf('\n\n')) >= 0) {
      const ev = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 2);
      const line = ev.split('\n').find((l) => l.startsWith('data: '));
      if (!line) continue;
      const e = JSON.parse(line.slice(6));
      if (e.type === 'content_block_delta') {
        node.appendData(e.delta.text);
        if (first) { first = false; b.afterFrame(() => { b.firstPainted = b.wall() }) }
      }
      if (e.type === 'message_stop') b.afterFrame(() => { b.on = false; done({ ms: performance.now() - t0, gap: b.maxGap, slow: b.slow, firstPainted: b.firstPainted, length: node.length }) });
    }
  }
});
"""

# The program: watch the last assistant message from the key press on. The
# first part is noticed when it enters the page (as the bare page notices
# its own), the end by the last paragraph, so that the watch reads no more
# of a long answer per frame than the bare page does.
PROGRAM_WATCH = r"""
const [end] = arguments;
const b = window.__stream;
b.t0 = null;
// Not `once`: the typed question's keys come first, and only Enter starts the clock.
const onKey = (e) => { if (b.t0 === null && e.key === 'Enter') { b.t0 = e.timeStamp; removeEventListener('keydown', onKey, true) } };
addEventListener('keydown', onKey, true);
const last = () => { const all = document.querySelectorAll('[data-testid=chat-message][data-role=assistant]'); return all[all.length - 1] };
const before = last();
const fresh = () => { const m = last(); return m && m !== before ? m : null };
const seen = new MutationObserver(() => {
  const m = fresh();
  const p = m && m.querySelector('[data-testid=assistant-paragraph]');
  if (!p || !p.textContent.includes('The ')) return;
  seen.disconnect();
  b.afterShown(() => { b.firstPainted = b.wall() });
});
seen.observe(document.body, { childList: true, subtree: true, characterData: true });
const watch = () => {
  const m = fresh();
  const text = m && m.lastElementChild && m.lastElementChild.lastElementChild;
  if (m && !m.hasAttribute('data-streaming') && text && text.textContent.endsWith(end)) {
    b.afterFrame(() => { b.on = false; b.done = { ms: performance.now() - b.t0, gap: b.maxGap, slow: b.slow, firstPainted: b.firstPainted } });
    return;
  }
  requestAnimationFrame(watch);
};
requestAnimationFrame(watch);
return true
"""


def wait_result(s, expression, timeout=pick(600, 120)):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = s.execute("return " + expression)
        if got:
            return got
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {expression}")


def run_program(binary, work, server, url):
    home = os.path.join(work, "program")
    env = program_env(home)
    env["TAVELIN_TEST_ASSISTANT_ENDPOINT"] = url + "/v1/messages"
    figures = {}
    with Driver(env=env) as driver:
        s, _ = start(driver, binary)
        if not s.find_all(css="[data-testid=assistant-panel]"):
            s.wait_element(xpath="//button[@aria-label='Assistant' or normalize-space()='Assistant' or @title='Assistant']").click()
        s.wait_element(css="[aria-label='Anthropic API key']").type(KEY)
        s.wait_element(xpath="//button[normalize-space()='Save API Key']").click()
        box = s.wait_element(css="[data-testid=assistant-input]")
        for label, size, parts in ANSWERS:
            text = answer_text(size)
            server.answer = events(text, parts)
            server.first_written = None
            s.execute(PROBE)
            s.execute(PROGRAM_WATCH, END)
            box.type("Describe the users endpoint")
            s.press("\ue007")
            got = wait_result(s, "window.__stream.done")
            first = got["firstPainted"] - server.first_written if got["firstPainted"] and server.first_written else float("nan")
            figures[label] = (got["ms"], got["gap"], first)
            print(f"  {binary}, {label}: {fmt(got['ms'])}, worst gap {fmt(got['gap'])}, gaps over 50 ms {got['slow']},"
                  f" first part {fmt(first)}", flush=True)
            s.wait_element(xpath="//button[@title='Clear chat' or @aria-label='Clear chat']").click()
        s.close()
    return figures


def run_bare(bare, work, server, url):
    figures = {}
    env = program_env(os.path.join(work, "bare"))
    with Driver(env=env) as driver:
        s = driver.session(bare)
        s.wait_for("return document.readyState === 'complete'")
        for label, size, parts in ANSWERS:
            server.answer = events(answer_text(size), parts)
            server.first_written = None
            s.execute("document.querySelectorAll('pre').forEach((p) => p.remove()); return true")
            s.execute(PROBE)
            got = s.execute_async(BARE_READ, url + "/stream")
            first = got["firstPainted"] - server.first_written if got["firstPainted"] and server.first_written else float("nan")
            figures[label] = (got["ms"], got["gap"], first)
        s.close()
    return figures


def main():
    if len(sys.argv) < 4:
        print("usage: assistant_bench.py PROGRAM TOOL BARE_WINDOW [OTHER_PROGRAM...]", file=sys.stderr)
        return 2
    binary, bare = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[3])
    # Other builds' programs, run in turn with this one in each run so that
    # the machine's load weighs on all of them alike.
    others = [os.path.abspath(a) for a in sys.argv[4:]]
    server, url = serve()
    print(f"stream: one event per write, {PAUSE_MS:g} ms before each; load average {os.getloadavg()[0]:.1f}")
    try:
        for run in pick((1, 2), (1,)):
            work = tempfile.mkdtemp(prefix="tavelin-assistant-bench-")
            try:
                program = run_program(binary, work, server, url)
                other = [run_program(o, work, server, url) for o in others]
                base = run_bare(bare, work, server, url)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            print(f"\nrun {run} (load average {os.getloadavg()[0]:.1f})")
            print(f"{'answer':<22} {'finished':>10} {'bare':>10} {'ratio':>6}   {'worst gap':>9} {'bare':>7}   {'first part':>10} {'bare':>7}")
            for label, _, _ in ANSWERS:
                p, b = program[label], base[label]
                print(f"{label:<22} {fmt(p[0]):>10} {fmt(b[0]):>10} {p[0] / b[0]:>5.2f}x   {fmt(p[1]):>9} {fmt(b[1]):>7}   {fmt(p[2]):>10} {fmt(b[2]):>7}")
                for o, figures in zip(others, other):
                    q = figures[label]
                    print(f"{'  other build':<22} {fmt(q[0]):>10} {'':>10} {q[0] / b[0]:>5.2f}x   {fmt(q[1]):>9} {'':>7}   {fmt(q[2]):>10}   {o}")
    finally:
        server.shutdown()
    print("\ngoals: 16 KB finished within 1.2x the bare page and no gap over 50 ms; 3 MB no gap over 100 ms;"
          " first part painted within 2 frames (about 33 ms) of its arrival")
    return 0


if __name__ == "__main__":
    sys.exit(main())
