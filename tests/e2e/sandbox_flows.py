"""What the page's isolation holds in the real window: a pre-request
script's worker keeps nothing from one run to the next, not even across a
restart, and the relay to the native side takes nothing a frame sent.
"""

import json
import os
import re
import time

import flows
from harness import expect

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


def run_in_sandbox_worker(s, script):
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
        STORES_SCRIPT,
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


def workspace_names(s):
    return [w["name"] for w in flows.call(s, "list_workspaces", {})]


def post_to_relay(s, name, from_frame):
    """Posts a create_workspace call in the page transport's own form, from
    the top window's scripts or through a same-origin frame."""
    message = json.dumps(["c", 900000 + len(name), "create_workspace", []]) + "\n" + json.dumps({"name": name})
    s.execute(
        """
        const [message, fromFrame] = arguments
        const event = () => new CustomEvent('__tavelinIpc', { detail: message })
        if (!fromFrame) {
          document.dispatchEvent(event())
          return true
        }
        const frame = document.createElement('iframe')
        frame.setAttribute('data-e2e-frame', '')
        document.body.appendChild(frame)
        const inner = frame.contentWindow
        inner.setTimeout(inner.Function.prototype.bind.call(top.document.dispatchEvent, top.document, event()), 0)
        return true
        """,
        message,
        from_frame,
    )


@flows.first_start
def the_relay_takes_nothing_a_frame_sent(s, run):
    post_to_relay(s, "Posted by a frame", True)
    # Long enough for the frame's timer, the relay and the store to have acted.
    time.sleep(1.5)
    # While a frame exists the relay takes nothing, the page's own calls
    # included: the frame goes before the store is asked.
    s.execute("document.querySelectorAll('[data-e2e-frame]').forEach((f) => f.remove()); return true")
    names = workspace_names(s)
    expect("Posted by a frame" not in names, "no workspace from the frame's message", names)
    # The same message from the window itself goes through: the check above
    # is not passed by a message the relay could never read.
    post_to_relay(s, "Posted by the window", False)
    deadline = time.monotonic() + 10
    while "Posted by the window" not in workspace_names(s) and time.monotonic() < deadline:
        time.sleep(0.1)
    made = [w for w in flows.call(s, "list_workspaces", {}) if w["name"] == "Posted by the window"]
    expect(len(made) == 1, "the window's own message is forwarded", workspace_names(s))
    flows.call(s, "delete_workspace", {"id": made[0]["id"]})
