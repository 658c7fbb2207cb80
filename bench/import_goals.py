"""The import goals in the real window, each beside a baseline of the same run.

- Storing: GitHub's REST API description (1,223 operations, OpenAPI tab) and
  two Postman collections of the sizes of large public ones (1,077 and 1,997
  requests in folders, written here), each into a new workspace: the click
  on "Import" to the frame whose tree shows every collection with its count,
  and the longest frame gap meanwhile; beside plain Python's sqlite3 writing
  the same number of rows in one transaction.
- Preview: the file given to the dialog to the frame showing its preview,
  beside a bare WebKitGTK window's JSON.parse of the file (goal: 1.2x that
  plus 150 ms) and js-yaml's load of the YAML edition under Node (goal: 2x).
- Desktop store, over a store written the way the store writes one
  (bench_desktop_store): the guide's reading (the window's own command
  holds the text, the import worker reads it through the private scheme and
  converts it, the page takes the collections in parts), with the longest
  frame gap meanwhile, beside `cat` of the store's folder (goal: 4x, gap
  under 100 ms); then `extract_postman_app_data`'s text answer parsed on
  the page, and the native extraction alone, as component figures.

Prints figures; asserts nothing. Run through bench/import.sh goals.
"""

import http.server
import json
import os
import threading
import urllib.request
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from webdriver import Driver, program_env  # noqa: E402
from window import Window  # noqa: E402
from window_bench import FRAME, PROBES, fmt, start  # noqa: E402
from import_bench import IMPORT_PROBES, OUT, open_import_tab, operations_per_tag, run_bare, serve_file, wait_value  # noqa: E402
from smoke import pick  # noqa: E402

# The two Postman collections' sizes, and the desktop store's megabytes.
POSTMAN_SIZES = (("Travel API", pick(1077, 40)), ("Commerce API", pick(1997, 60)))
STORE_MB = os.environ.get("STORE_MB", pick("20", "2"))


def postman_collection(name, requests, per_folder=25):
    folders = []
    for f in range((requests + per_folder - 1) // per_folder):
        n = min(per_folder, requests - f * per_folder)
        folders.append({"name": f"{name} folder {f + 1}", "item": [
            {"name": f"Request {f + 1}.{i + 1}", "request": {
                "method": "POST", "url": {"raw": f"https://api.example.com/v1/{f}/{i}?page=1", "host": ["api", "example", "com"],
                                          "path": ["v1", str(f), str(i)], "query": [{"key": "page", "value": "1"}]},
                "header": [{"key": "Content-Type", "value": "application/json"}],
                "body": {"mode": "raw", "raw": json.dumps({"id": i, "name": "x" * 40})}}} for i in range(n)]})
    return {"info": {"name": name, "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}, "item": folders}


def import_through_dialog(s, path, tab, want):
    """import_bench's measurement on either tab: preview, tree, and the frame gaps of each."""
    s.execute(IMPORT_PROBES)
    s.execute(PROBES)
    s.execute("window.__imp.preview = null")
    open_import_tab(s, tab)
    s.execute("window.__gaps.start()")
    s.wait_element(css="[data-testid=import-file-input]", visible=False).type(path)
    preview = wait_value(s, "return window.__imp.preview")
    preview_gap = float(s.execute("return window.__gaps.stop()"))
    s.execute("window.__armTree(arguments[0])", want)
    s.execute("window.__gaps.start()")
    s.wait_element(css="[data-testid=import-button]").click()
    tree = wait_value(s, "return window.__imp.tree")
    tree_gap = float(s.execute("return window.__gaps.stop()"))
    ws = s.execute("return localStorage.getItem('tavelin-active-workspace')")
    stored = len(s.invoke("list_requests", {"workspaceId": ws, "collectionId": None})["value"])
    return {"preview": preview, "tree": tree, "preview gap": preview_gap, "tree gap": tree_gap, "stored": stored}


def sqlite_baseline(work, collections, requests):
    """Plain Python writing the rows in one transaction, with the program's columns."""
    path = os.path.join(work, f"baseline-{collections}-{requests}.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE collections (id TEXT PRIMARY KEY, workspace_id TEXT, name TEXT, parent_id TEXT, headers TEXT, auth TEXT, variables TEXT, sort_order INTEGER, created_at INTEGER, updated_at INTEGER, sync_status TEXT)")
    db.execute("CREATE TABLE requests (id TEXT PRIMARY KEY, collection_id TEXT, workspace_id TEXT, name TEXT, method TEXT, url TEXT, headers TEXT, params TEXT, body TEXT, body_type TEXT, auth TEXT, sort_order INTEGER, created_at INTEGER, updated_at INTEGER, sync_status TEXT)")
    t0 = time.perf_counter()
    with db:
        for c in range(collections):
            db.execute("INSERT INTO collections VALUES (?,?,?,?,?,?,?,?,?,?,?)", (f"c{c}", "w", f"C{c}", None, "[]", "{}", "[]", c, 1, 1, "pending"))
        for r in range(requests):
            db.execute("INSERT INTO requests VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       (f"r{r}", f"c{r % collections}", "w", f"R{r}", "POST", "https://api.example.com/x", '[{"key":"Content-Type","value":"application/json","enabled":true}]', "[]", '{"id":1}', "json", "{}", r, 1, 1, "pending"))
    took = (time.perf_counter() - t0) * 1000
    db.close()
    return took


def node_yaml_load(path):
    script = ("const y=require('js-yaml');const t=require('fs').readFileSync(process.argv[1],'utf8');const a=[];"
              "for(let i=0;i<3;i++){const t0=performance.now();y.load(t);a.push(performance.now()-t0)}a.sort((x,z)=>x-z);console.log(a[1])")
    out = subprocess.run(["node", "-e", script, path], cwd=os.path.join(HERE, "import"), capture_output=True, text=True, check=True)
    return float(out.stdout.strip())


def import_worker_url():
    """The import worker as the interface build emits it (its name carries a content hash)."""
    assets = os.path.join(HERE, "..", "ui", "dist", "assets")
    names = [n for n in os.listdir(assets) if n.startswith("import.worker") and n.endswith(".js")]
    return "/assets/" + names[0] if names else None


def poll(s, name, limit=900):
    deadline = time.monotonic() + limit
    got = None
    while got is None and time.monotonic() < deadline:
        time.sleep(0.5)
        got = s.execute(f"return window.{name}")
    return got or {"error": f"no answer within {limit} s"}


def desktop_store(s, home):
    store = os.path.join(home, ".config", "Postman", "Partitions")
    t0 = time.perf_counter()
    subprocess.run(f"cat {store}/*/IndexedDB/*/* > /dev/null", shell=True, check=True)
    cat = (time.perf_counter() - t0) * 1000
    s.execute(PROBES)
    # The machine's own frame gaps: the same window idle for as long.
    s.execute("window.__gaps.start()")
    time.sleep(pick(5, 1))
    idle_gap = float(s.execute("return window.__gaps.stop()"))
    # The guide's reading: the window's own command holds the text, the
    # import worker reads it through the private scheme, parses and converts
    # it, and hands the collections over in parts.
    worker = import_worker_url()
    held, held_gap = {"error": "no import worker in ui/dist/assets"}, float("nan")
    if worker:
        s.execute("window.__gaps.start()")
        s.execute(
            """window.__held = null;
               const t0 = performance.now();
               window.__TAVELIN_IPC__.invoke('hold_postman_app_data', {}).then((h) => {
                 const answered = performance.now() - t0;
                 const w = new Worker(arguments[0], { type: 'module' });
                 let collections = 0;
                 w.onmessage = (e) => {
                   if (e.data.collections) { collections += e.data.collections.length; return; }
                   w.terminate();
                   requestAnimationFrame(() => { window.__held = e.data.failure ? { error: e.data.failure } :
                     { answered, converted: performance.now() - t0, collections, bytes: h.bytes, found: e.data.read.stats.collectionsFound } });
                 };
                 w.postMessage({ id: 1, held: h });
               }, (e) => { window.__held = { error: String(e) } });""", worker)
        held = poll(s, "__held")
        held_gap = float(s.execute("return window.__gaps.stop()"))
    # The command's answer to its other callers: the text in the JSON reply,
    # parsed on the page.
    s.execute("window.__gaps.start()")
    # Started here and polled: the answer may take longer than a script may run.
    s.execute(
        """window.__store = null;
           const t0 = performance.now();
           window.__TAVELIN_IPC__.invoke('extract_postman_app_data', {}).then((text) => {
             const answered = performance.now() - t0;
             const parsed = JSON.parse(text);
             requestAnimationFrame(() => { window.__store = { answered, parsed: performance.now() - t0, collections: parsed.stats.collectionsFound, bytes: text.length } });
           }, (e) => { window.__store = { error: String(e) } });""")
    got = poll(s, "__store")
    gap = float(s.execute("return window.__gaps.stop()"))
    return cat, held, held_gap, got, gap, idle_gap


WORKSPACES = pick(10000, 300)
LAST_WORKSPACE = f"Workspace {WORKSPACES - 1} of the platform team"
ROWS = "return document.querySelectorAll('[data-testid=onboarding-workspaces] button').length"
# The list scrolled to its end with the last workspace drawn (whether or not the rows above are).
AT_END = r"""const l = document.querySelector('[data-testid=onboarding-workspaces]');
if (l.scrollTop + l.clientHeight < l.scrollHeight - 1) return false;
const b = l.querySelectorAll('button');
return b.length > 0 && b[b.length - 1].firstElementChild.textContent === arguments[0];"""
FLING = r"""const [last, step] = arguments;
const l = document.querySelector('[data-testid=onboarding-workspaces]');
window.__fling = null;
const t0 = performance.now();
const tick = () => {
  if (l.scrollTop + l.clientHeight >= l.scrollHeight - 1) {
    const b = l.querySelectorAll('button');
    if (b.length > 0 && b[b.length - 1].firstElementChild.textContent === last) { window.__fling = { ms: performance.now() - t0 }; return }
  }
  l.scrollTop += step;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);"""


def postman_api_stand_in(count):
    """The Postman API on loopback, answering the key check and one list of `count` workspaces."""
    answers = {
        "/me": json.dumps({"user": {"username": "bench", "id": 1}}).encode(),
        "/workspaces": json.dumps({"workspaces": [
            {"id": f"w{i}", "name": f"Workspace {i} of the platform team", "type": "team" if i % 3 else "personal"}
            for i in range(count)]}).encode(),
    }

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = answers.get(self.path)
            self.send_response(200 if body else 404)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body or b"")))
            self.end_headers()
            self.wfile.write(body or b"")

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}", len(answers["/workspaces"])


def postman_workspaces(binary, work):
    """The guide's API-key path: Connect -> the list of every workspace, then to its end and through
    it from the top, with the longest frame gap of each. The list may mount only the rows in view, so
    the end is reached when the last workspace is drawn there."""
    server, url, size = postman_api_stand_in(WORKSPACES)
    home = os.path.join(work, "api")
    os.makedirs(home)
    env = program_env(home)
    env["TAVELIN_POSTMAN_API_URL"] = url
    t0 = time.perf_counter()
    urllib.request.urlopen(url + "/workspaces").read()
    fetched = (time.perf_counter() - t0) * 1000
    try:
        with Driver(env=env) as driver:
            s = driver.session(binary)
            s.wait_for("return " + FRAME, timeout=60)
            w = Window(s)
            w.testid("onboarding-dialog")
            w.button("Get Started", prefix=True).click()
            w.button("Next").click()
            w.button("Import from Postman", prefix=True).click()
            w.button("Use API Key").click()
            s.wait_element(css="input[type=password]").type("PMAK-bench")
            s.execute(PROBES)
            s.execute("""window.__ws = null;
              addEventListener('click', (e) => {
                const t0 = e.timeStamp;
                const poll = () => document.querySelector('[data-testid=onboarding-workspaces] button')
                  ? requestAnimationFrame(() => { window.__ws = { first: performance.now() - t0 } }) : requestAnimationFrame(poll);
                poll();
              }, { capture: true, once: true });""")
            s.execute("window.__gaps.start()")
            w.button("Connect").click()
            got = poll(s, "__ws", 300)
            time.sleep(2)
            gap = float(s.execute("return window.__gaps.stop()"))
            # Then the user goes to the list's end: jumps to the end of what is
            # drawn, every 100 ms, until the last workspace is drawn there.
            s.execute("window.__gaps.start()")
            t0 = time.monotonic()
            while not s.execute(AT_END, LAST_WORKSPACE) and time.monotonic() - t0 < 120:
                s.execute("const l = document.querySelector('[data-testid=onboarding-workspaces]'); l.scrollTop = l.scrollHeight")
                time.sleep(0.1)
            got["scrolled"] = (time.monotonic() - t0) * 1000
            got["rows"] = s.execute(ROWS)
            got["scroll gap"] = float(s.execute("return window.__gaps.stop()"))
            # And back from the top through every row, 1,000 px a frame (a fast fling).
            s.execute("document.querySelector('[data-testid=onboarding-workspaces]').scrollTop = 0")
            time.sleep(1)
            s.execute("window.__gaps.start()")
            s.execute(FLING, LAST_WORKSPACE, 1000)
            flung = poll(s, "__fling", 180)
            got["flung"] = flung.get("ms", float("nan"))
            got["fling gap"] = float(s.execute("return window.__gaps.stop()"))
            s.close()
    finally:
        server.shutdown()
    return got, gap, fetched, size


def main():
    binary, bare, store_tool = sys.argv[1:4]
    json_path = os.path.join(OUT, "github.json")
    yaml_path = os.path.join(OUT, "github.yaml")
    github = operations_per_tag(json.load(open(json_path)))
    work = tempfile.mkdtemp(prefix="tavelin-import-goals-")
    postman = []
    for name, size in POSTMAN_SIZES:
        path = os.path.join(work, name.replace(" ", "_") + ".json")
        coll = postman_collection(name, size)
        json.dump(coll, open(path, "w"))
        postman.append((name, size, path, {f["name"]: len(f["item"]) for f in coll["item"]}))
    server, url = serve_file(json_path)
    results = {}
    try:
        bare_parse = run_bare(bare, work, url)
        yaml_node = node_yaml_load(yaml_path)
        print("measured baselines: bare JSON.parse", bare_parse, "js-yaml", yaml_node, flush=True)
        home = os.path.join(work, "program")
        os.makedirs(home)
        native = subprocess.run([store_tool, home, STORE_MB], check=True, capture_output=True, text=True)
        # Once more on the written store, as the window reads it.
        native = subprocess.run([store_tool, home, STORE_MB], check=True, capture_output=True, text=True)
        results["native"] = native.stdout.split("native extraction ")[-1].split(" ms")[0] + " ms"
        with Driver(env=program_env(home)) as driver:
            s, _ = start(driver, binary)
            results["GitHub JSON"] = import_through_dialog(s, json_path, "OpenAPI", github)
            print("measured", "GitHub JSON", results["GitHub JSON"], flush=True)
            results["GitHub YAML"] = import_through_dialog(s, yaml_path, "OpenAPI", github)
            print("measured", "GitHub YAML", results["GitHub YAML"], flush=True)
            for name, size, path, want in postman:
                results[name] = import_through_dialog(s, path, "Postman", want)
                print("measured", name, results[name], flush=True)
            try:
                results["store"] = desktop_store(s, home)
            except Exception as e:  # the storing figures are printed all the same
                failed = {"error": f"{type(e).__name__}: {e}"}
                results["store"] = (float("nan"), failed, float("nan"), failed, float("nan"), float("nan"))
            s.close()
        try:
            results["workspaces"] = postman_workspaces(binary, work)
        except Exception as e:  # the other figures are printed all the same
            results["workspaces"] = ({"error": f"{type(e).__name__}: {e}"}, float("nan"), float("nan"), 0)
        baselines = {
            "GitHub JSON": sqlite_baseline(work, len(github), sum(github.values())),
            "Travel API": sqlite_baseline(work, len(postman[0][3]), postman[0][1]),
            "Commerce API": sqlite_baseline(work, len(postman[1][3]), postman[1][1]),
        }
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    rows = []
    counts = [("GitHub JSON", sum(github.values())), ("GitHub YAML", sum(github.values()))] + [(n, size) for n, size, _, _ in postman]
    for label, count in counts:
        f = results[label]
        base = baselines.get(label, baselines["GitHub JSON"])
        rows.append((f"{label}: Import -> all {count} requests in the tree ({f['stored']} stored)", fmt(f["tree"]), f"goal < 2 s; sqlite3 (Python) rows in one transaction {fmt(base)}"))
        rows.append((f"{label}: longest frame gap, click -> tree", fmt(f["tree gap"]), "goal < 50 ms"))
    j, y = results["GitHub JSON"], results["GitHub YAML"]
    rows.append(("GitHub JSON: file given -> preview", fmt(j["preview"]), f"goal < {fmt(1.2 * bare_parse + 150)} (bare window JSON.parse {fmt(bare_parse)})"))
    rows.append(("GitHub YAML: file given -> preview", fmt(y["preview"]), f"goal < {fmt(2 * yaml_node)} (js-yaml under Node {fmt(yaml_node)})"))
    rows.append(("Preview longest frame gap, JSON / YAML", f"{fmt(j['preview gap'])} / {fmt(y['preview gap'])}", ""))
    cat, held, held_gap, got, gap, idle_gap = results["store"]
    if "error" in held:
        rows.append(("Desktop store, the guide's reading", held["error"], ""))
    else:
        rows.append((f"Desktop store ({held['found']} collections, {held['bytes'] / 1e6:.0f} MB held): held / converted in the worker and in the page",
                     f"{fmt(held['answered'])} / {fmt(held['converted'])}", f"goal < {fmt(4 * cat)} (cat of the folder {fmt(cat)})"))
        rows.append(("Desktop store: longest frame gap while the converted collections reach the page", fmt(held_gap),
                     f"goal < 100 ms (the idle window's longest gap over 5 s {fmt(idle_gap)})"))
    if "error" in got:
        rows.append(("Desktop store, the command's text answer", got["error"], ""))
    else:
        rows.append((f"extract_postman_app_data as text (answer {got['bytes'] / 1e6:.0f} MB): answered / parsed in the page",
                     f"{fmt(got['answered'])} / {fmt(got['parsed'])}", "component figure, other callers"))
        rows.append(("extract_postman_app_data: longest frame gap while the text reaches the page", fmt(gap), ""))
    ws, ws_gap, ws_fetched, ws_size = results["workspaces"]
    if "error" in ws:
        rows.append((f"Postman API, {WORKSPACES} workspaces", ws["error"], ""))
    else:
        rows.append((f"Postman API, one answer of {WORKSPACES} workspaces ({ws_size / 1e6:.1f} MB): Connect -> the list shown",
                     fmt(ws["first"]), f"plain Python fetching the answer {fmt(ws_fetched)}"))
        rows.append(("Postman API: longest frame gap, Connect -> 2 s after the list shows", fmt(ws_gap), "goal < 100 ms"))
        rows.append((f"Postman API: jumping to the end until the last row is drawn ({fmt(ws['scrolled'])}; {ws['rows']} rows mounted then): longest frame gap",
                     fmt(ws["scroll gap"]), "goal < 100 ms"))
        rows.append((f"Postman API: from the top through every row to the end, 1,000 px a frame ({fmt(ws['flung'])}): longest frame gap",
                     fmt(ws["fling gap"]), "goal < 100 ms"))
    rows.append(("native extraction alone (bench_desktop_store)", results.get("native", "n/a"), f"cat {fmt(cat)}"))
    width = max(len(r[0]) for r in rows)
    for name, value, target in rows:
        print(f"{name.ljust(width)}  {value:>12}  {target}")
    # A step that failed is printed in its row, and fails the run.
    if any("error" in part for part in (held, got, ws)):
        sys.exit("a step of the import goals failed (its row above says why)")


if __name__ == "__main__":
    main()
