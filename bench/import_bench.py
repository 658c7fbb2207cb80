"""Importing GitHub's REST API description in the real window, beside a bare
WebKitGTK window's JSON.parse of the same file.

Drives the automation build through WebKitWebDriver. For the JSON file and
its YAML edition (written by bench/import/prepare.mjs), each into a new
workspace: the time from the file given to the dialog (its change event) to
the frame that shows the preview, and from the click on "Import" to the
frame whose tree counts every request; the longest gap between two frames
throughout (the longest task on the page's thread); and the program's peak
memory against its idle memory. Prints figures; asserts nothing.

Run through bench/import.sh (a session bus, Xvfb, the builds, the inputs).
"""

import http.server
import os
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from webdriver import Driver, program_env  # noqa: E402
from shell_bench import memory_kib  # noqa: E402
from window_bench import PROBES, find_program_pid, fmt, start  # noqa: E402
from smoke import pick  # noqa: E402

OUT = os.path.join(HERE, "import", "out")

# Times the file's change event to the first frame showing the preview, and
# a click to the first frame whose tree shows the import: the tree draws only
# the rows in view, so the check is that it shows rows and that every row
# drawn counts the requests its collection should hold.
IMPORT_PROBES = r"""
if (!window.__imp) {
  const imp = (window.__imp = { preview: null, tree: null, want: {} });
  const afterFrame = (fn) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = fn; c.port2.postMessage(0) });
  const complete = () => {
    const rows = [...document.querySelectorAll('[data-testid=collection-row]')];
    return rows.length > 0 && rows.every((r) => String(imp.want[r.querySelector('[data-testid=collection-name]').textContent]) === r.querySelector('[data-testid=collection-count]').textContent);
  };
  addEventListener('change', (e) => {
    if (!(e.target instanceof HTMLInputElement) || e.target.type !== 'file') return;
    const t0 = e.timeStamp;
    const poll = () => document.querySelector('[data-testid=import-preview]') ? afterFrame(() => { imp.preview = performance.now() - t0 }) : requestAnimationFrame(poll);
    poll();
  }, true);
  window.__armTree = (want) => { imp.tree = null; imp.want = want;
    const onClick = (e) => {
      if (!(e.target instanceof Element) || !e.target.closest('[data-testid=import-button]')) return;
      removeEventListener('click', onClick, true);
      const t0 = e.timeStamp;
      // Only a tree drawn once the new workspace is the active one counts:
      // the one shown at the click may hold collections of the same names.
      const active = () => localStorage.getItem('tavelin-active-workspace');
      const before = active();
      const poll = () => active() !== before && complete() ? afterFrame(() => { imp.tree = performance.now() - t0 }) : requestAnimationFrame(poll);
      poll();
    };
    addEventListener('click', onClick, true);
  };
}
return true
"""


def wait_value(s, script, timeout=300):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = s.execute(script)
        if got is not None:
            return float(got)
        time.sleep(0.05)
    raise RuntimeError(f"timed out: {script}")


class PeakMemory:
    """Samples the program's memory every 100 ms while running."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_pss = self.peak_rss = 0
        self.on = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.on:
            pss, rss = memory_kib(self.pid)
            self.peak_pss = max(self.peak_pss, pss)
            self.peak_rss = max(self.peak_rss, rss)
            time.sleep(0.1)

    def stop(self):
        self.on = False
        self.thread.join()
        return self.peak_pss, self.peak_rss


def open_import_tab(s, tab):
    """Opens the import dialog from the sidebar and waits until its `tab` is the active one."""
    s.wait_element(css="button[aria-label='Import Collection']").click()
    s.wait_element(xpath=f"//*[@role='tab'][normalize-space()='{tab}']").click()
    s.wait_for(f"return document.querySelector('[data-testid=import-dialog] [role=tab][data-state=active]').textContent === '{tab}'")


def preview_file(s, path):
    """Gives the dialog's OpenAPI tab the file at `path`: (ms until its preview shows, longest frame gap meanwhile)."""
    s.execute(IMPORT_PROBES)
    s.execute(PROBES)
    s.execute("window.__imp.preview = null")
    open_import_tab(s, 'OpenAPI')
    s.execute("window.__gaps.start()")
    s.wait_element(css="[data-testid=import-file-input]", visible=False).type(path)
    preview = wait_value(s, "return window.__imp.preview")
    return preview, float(s.execute("return window.__gaps.stop()"))


def import_file(s, path, per_collection):
    preview, preview_gap = preview_file(s, path)
    counts = s.execute("return document.querySelector('[data-testid=import-counts]').textContent")
    s.execute("window.__armTree(arguments[0])", per_collection)
    s.execute("window.__gaps.start()")
    s.wait_element(css="[data-testid=import-button]").click()
    tree = wait_value(s, "return window.__imp.tree")
    tree_gap = float(s.execute("return window.__gaps.stop()"))
    return {"preview": preview, "tree": tree, "preview gap": preview_gap, "tree gap": tree_gap, "counts": counts}


def operations_per_tag(doc):
    """The requests each collection of an OpenAPI document's import holds: one per operation, by its first tag."""
    methods = {"get", "post", "put", "patch", "delete", "head", "options"}
    per_tag = {}
    for item in doc["paths"].values():
        for k, op in item.items():
            if k in methods:
                tag = (op.get("tags") or ["Default"])[0]
                per_tag[tag] = per_tag.get(tag, 0) + 1
    return per_tag


def run_program(binary, work, files, per_collection):
    home = os.path.join(work, "program")
    os.makedirs(home)
    out = {}
    with Driver(env=program_env(home)) as driver:
        s, _ = start(driver, binary)
        time.sleep(pick(5, 1))
        pid = find_program_pid(binary, driver)
        idle_pss, idle_rss = memory_kib(pid)
        out["idle"] = (idle_pss, idle_rss)
        for label, path in files:
            peak = PeakMemory(pid)
            try:
                out[label] = import_file(s, path, per_collection)
            finally:
                out.setdefault(label, {})["peak"] = peak.stop()
            stored = sum(len(s.invoke("list_requests", {"workspaceId": ws["id"], "collectionId": None})["value"])
                         for ws in s.invoke("list_workspaces", {})["value"] if ws["id"] == s.execute("return localStorage.getItem('tavelin-active-workspace')"))
            out[label]["stored"] = stored
        s.close()
    return out


def serve_file(path):
    body = open(path, "rb").read()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/github.json"


def run_bare(bare, work, url):
    """JavaScriptCore's JSON.parse of the same file in a bare WebKitGTK window, median of three."""
    with Driver(env=program_env(os.path.join(work, "bare"))) as driver:
        s = driver.session(bare)
        s.wait_for("return document.readyState === 'complete'")
        took = s.execute_async(
            """const [url, done] = arguments;
               fetch(url).then((r) => r.text()).then((text) => {
                 const times = [];
                 for (let i = 0; i < 3; i++) { const t0 = performance.now(); JSON.parse(text); times.push(performance.now() - t0) }
                 times.sort((a, b) => a - b);
                 done(times[1]);
               }, (e) => done(-1));""",
            url,
        )
        s.close()
    return float(took)


def main():
    binary, bare = sys.argv[1:3]
    json_path = os.path.join(OUT, "github.json")
    yaml_path = os.path.join(OUT, "github.yaml")
    import json

    per_collection = operations_per_tag(json.load(open(json_path)))
    requests = sum(per_collection.values())
    work = tempfile.mkdtemp(prefix="tavelin-import-bench-")
    server, url = serve_file(json_path)
    try:
        bare_parse = run_bare(bare, work, url)
        prog = run_program(binary, work, [("JSON", json_path), ("YAML", yaml_path)], per_collection)
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    idle_pss, idle_rss = prog["idle"]
    print(f"GitHub REST API description: {requests} operations; JSON {os.path.getsize(json_path) / 1e6:.1f} MB, YAML {os.path.getsize(yaml_path) / 1e6:.1f} MB")
    rows = [("Bare WebKitGTK window: JSON.parse of the JSON file", fmt(bare_parse), "baseline")]
    for label, target in (("JSON", "< 2 s"), ("YAML", "< 4 s")):
        f = prog[label]
        rows.append((f"{label}: file given -> preview shown ({f['counts']})", fmt(f["preview"]), target))
        rows.append((f"{label}: Import -> all {requests} requests in the tree ({f['stored']} stored)", fmt(f["tree"]), "< 10 s"))
        rows.append((f"{label}: longest frame gap, parse / store", f"{fmt(f['preview gap'])} / {fmt(f['tree gap'])}", "< 200 ms"))
        pss, rss = f["peak"]
        rows.append((f"{label}: peak memory (PSS / RSS) against idle", f"{pss / 1024:.0f} / {rss / 1024:.0f} MiB = {pss / max(idle_pss, 1):.2f}x / {rss / max(idle_rss, 1):.2f}x", "< 3x idle"))
    rows.append(("Idle memory 5 s after start (PSS / RSS)", f"{idle_pss / 1024:.0f} / {idle_rss / 1024:.0f} MiB", ""))
    width = max(len(r[0]) for r in rows)
    for name, value, target in rows:
        print(f"{name.ljust(width)}  {value:>32}  {target}")


if __name__ == "__main__":
    main()
