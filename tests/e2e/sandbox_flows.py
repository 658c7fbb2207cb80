"""What the page's isolation holds in the real window: a pre-request
script's worker keeps nothing from one run to the next, not even across a
restart, and the relay to the native side takes nothing a frame sent.
"""

import contextlib
import json
import os
import re
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import flows
from harness import PAGE_READY, expect

# Reads what an earlier run left in the origin's lasting stores, then
# leaves a value in each it can reach.
STORES_SCRIPT = """
  const found = {}
  const open = () => new Promise((resolve, reject) => {
    const r = indexedDB.open('tavelin-leak', 1)
    r.onupgradeneeded = () => r.result.createObjectStore('s')
    r.onsuccess = () => resolve(r.result)
    r.onerror = () => reject(r.error)
  })
  const step = (db, mode, f) => new Promise((resolve, reject) => {
    const t = db.transaction('s', mode)
    const req = f(t.objectStore('s'))
    t.oncomplete = () => resolve(req.result)
    t.onerror = () => reject(t.error)
  })
  return (async () => {
    try {
      if (typeof indexedDB !== 'undefined') {
        const db = await open()
        found.indexedDB = String(await step(db, 'readonly', (s) => s.get('k')))
        await step(db, 'readwrite', (s) => s.put('left', 'k'))
      }
      if (typeof caches !== 'undefined') {
        const c = await caches.open('tavelin-leak')
        const hit = await c.match('https://tavelin.invalid/leak')
        found.caches = hit ? await hit.text() : 'none'
        await c.put('https://tavelin.invalid/leak', new Response('left'))
      }
      if (typeof navigator.storage !== 'undefined') found.storage = 'offered'
      if (typeof Worker !== 'undefined') found.Worker = 'offered'
    } catch (e) {
      found.failed = String(e)
    }
    tavelin.setVariable('found', JSON.stringify(found))
  })()
"""


def sandbox_worker_path():
    """The worker file of the interface the automation build carries."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    dist = os.environ.get("TAVELIN_UI_DIST") or os.path.join(root, "ui", "dist")
    names = [n for n in os.listdir(os.path.join(dist, "assets")) if re.fullmatch(r"sandbox-worker-[A-Za-z0-9_-]{8}\.js", n)]
    expect(len(names) == 1, "one sandbox worker in the built interface", names)
    return "/assets/" + names[0]


def run_in_sandbox_worker(s, script=STORES_SCRIPT):
    """Runs `script` in the page's worker file as the sandbox does; answers its messages."""
    return s.execute_async(
        """
        const [path, script, done] = arguments
        const worker = new Worker(new URL(path, location.href), { type: 'module' })
        const got = []
        worker.onerror = (e) => done({ failed: String(e.message) })
        worker.onmessage = (e) => {
          got.push(e.data)
          if (e.data.type === 'done' || e.data.type === 'error') {
            worker.terminate()
            done(got)
          }
        }
        worker.postMessage({ script, variables: {}, request: { url: '', method: 'GET' } })
        """,
        sandbox_worker_path(),
        script,
    )


def expect_no_store(s, when):
    got = run_in_sandbox_worker(s, STORES_SCRIPT)
    found = [m for m in got if isinstance(m, dict) and m.get("key") == "found"] if isinstance(got, list) else []
    expect(found and json.loads(found[0]["value"]) == {}, f"the script finds no store and nothing left {when}", got)


@flows.first_start
def a_script_finds_no_store_from_an_earlier_run(s, run):
    expect_no_store(s, "by a first run")
    expect_no_store(s, "by the run before")


@flows.after_restart
def a_script_finds_no_store_from_before_the_restart(s, run):
    expect_no_store(s, "before the restart")


@contextlib.contextmanager
def state_server():
    """A loopback service whose answers the web view's HTTP cache and cookie
    jar would keep: each sets a cookie and may be cached for an hour. It
    counts its hits and says whether a request brought a cookie."""
    hits = []

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            hits.append(self.headers.get("Cookie"))
            body = f"hit {len(hits)}, cookie {self.headers.get('Cookie') or 'none'}".encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
            self.send_header("Access-Control-Allow-Credentials", "true")
            self.send_header("Cache-Control", "public, max-age=3600")
            self.send_header("Set-Cookie", f"run={len(hits)}; Path=/; Max-Age=3600")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}", hits
    finally:
        server.shutdown()
        server.server_close()


# Fetches the state service's answer with the options that would use the
# cache and the jar: once at an address every run shares, once at one of its
# own, which only the jar could give an earlier answer's cookie.
STATE_SCRIPT = """
  const target = %s
  return (async () => {
    const a = await (await fetch(target, { credentials: 'include', cache: 'force-cache' })).text()
    const b = await (await fetch(new Request(target + '?' + Math.random(), { credentials: 'include', cache: 'force-cache' }))).text()
    tavelin.setVariable('answers', JSON.stringify([a, b]))
  })()
"""


@flows.first_start
def a_script_fetch_shares_no_cache_and_no_cookie_with_another_run(s, run):
    with state_server() as (url, hits):
        answers = []
        for _ in range(2):
            got = run_in_sandbox_worker(s, STATE_SCRIPT % json.dumps(url + "/state"))
            found = [m for m in got if isinstance(m, dict) and m.get("key") == "answers"] if isinstance(got, list) else []
            expect(found, "the script fetched its answers", got)
            answers += json.loads(found[0]["value"]) if found else []
        expect(len(hits) == 4, "every fetch of both runs reached the server", {"hits": len(hits), "answers": answers})
        expect(all(c is None for c in hits), "no fetch brought a cookie", hits)


def workspace_names(s):
    return [w["name"] for w in flows.call(s, "list_workspaces", {})]


def stored_names(run):
    """The workspaces in the database, read beside the program: the window's
    own calls may be refused at that moment."""
    return [row[0] for row in run.stored("SELECT name FROM workspaces")]


def post_to_relay(s, name, source):
    """Posts a create_workspace call in the page transport's own form: from
    the top window's scripts ("window"), from a same-origin frame that stays
    ("frame"), or from one that schedules the call on the window's own timer
    with the window's own functions and removes itself before it runs
    ("left")."""
    message = json.dumps(["c", 900000 + len(name), "create_workspace", []]) + "\n" + json.dumps({"name": name})
    s.execute(
        """
        const [message, source] = arguments
        const event = () => new CustomEvent('__tavelinIpc', { detail: message })
        if (source === 'window') {
          document.dispatchEvent(event())
          return true
        }
        const frame = document.createElement('iframe')
        frame.setAttribute('data-e2e-frame', '')
        document.body.appendChild(frame)
        const inner = frame.contentWindow
        if (source === 'frame') {
          inner.setTimeout(inner.Function.prototype.bind.call(top.document.dispatchEvent, top.document, event()), 0)
          return true
        }
        // Through the frame's own functions, as a script of the frame would
        // (the page's policy lets no test code be compiled inside it).
        const dispatch = top.Function.prototype.bind.call(top.document.dispatchEvent, top.document, event())
        inner.Reflect.apply(top.setTimeout, top, [dispatch, 50])
        inner.Reflect.apply(inner.Element.prototype.remove, inner.frameElement, [])
        return true
        """,
        message,
        source,
    )


def reload_page(s):
    s.execute("window.__e2eBeforeReload = true; location.reload(); return true")
    s.wait_for("return !window.__e2eBeforeReload && " + PAGE_READY[len("return "):])


def wait_for_workspace(s, name):
    deadline = time.monotonic() + 10
    while name not in workspace_names(s) and time.monotonic() < deadline:
        time.sleep(0.1)
    return [w for w in flows.call(s, "list_workspaces", {}) if w["name"] == name]


@flows.first_start
def the_relay_takes_nothing_a_frame_sent(s, run):
    post_to_relay(s, "Posted by a frame", "frame")
    # Long enough for the frame's timer, the relay and the store to have acted.
    time.sleep(1.5)
    s.execute("document.querySelectorAll('[data-e2e-frame]').forEach((f) => f.remove()); return true")
    names = stored_names(run)
    expect("Posted by a frame" not in names, "no workspace from the frame's message", names)
    # Once the window has held a frame it takes nothing until it is loaded
    # again; then the same message from the window itself goes through: the
    # check above is not passed by a message the relay could never read.
    reload_page(s)
    post_to_relay(s, "Posted by the window", "window")
    made = wait_for_workspace(s, "Posted by the window")
    expect(len(made) == 1, "the window's own message is forwarded", workspace_names(s))
    flows.call(s, "delete_workspace", {"id": made[0]["id"]})


@flows.first_start
def the_relay_takes_nothing_a_frame_left_behind(s, run):
    # Twice: the reload in between gives the window back its own calls and
    # nothing of what the frame before it did.
    for round in range(2):
        name = f"Left behind by a frame {round}"
        post_to_relay(s, name, "left")
        expect(s.execute("return document.querySelectorAll('[data-e2e-frame]').length") == 0,
               "the frame removed itself", round)
        # Long enough for the window's timer, the relay and the store to have acted.
        time.sleep(1.5)
        after = f"Posted after the frame left {round}"
        post_to_relay(s, after, "window")
        refused = s.invoke("create_workspace", {"name": after})
        expect(refused["ok"] is False and refused["error"].startswith("The call was not sent: "),
               "the window's own calls are refused at once, saying why", refused)
        time.sleep(1.0)
        names = stored_names(run)
        expect(name not in names, "no workspace from the call the frame left behind", names)
        expect(after not in names, "nothing from the window either until it is loaded again", names)
        reload_page(s)
        own = f"Posted after a reload {round}"
        post_to_relay(s, own, "window")
        made = wait_for_workspace(s, own)
        expect(len(made) == 1, "the reloaded window's own message is forwarded", workspace_names(s))
        expect(name not in workspace_names(s), "the frame's call did not come through the reload", workspace_names(s))
        flows.call(s, "delete_workspace", {"id": made[0]["id"]})
