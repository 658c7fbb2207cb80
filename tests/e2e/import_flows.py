"""Importing public documents through the import dialog in the real window,
the MCP export's clipboard, and the imported requests after a restart.

The documents are published beside the checkout (../shared/fixtures from
the repository root). Each import goes into a new workspace, and the flow
switches back to "My Workspace" afterwards, so the flows that follow see
the workspace they built.
"""

import json
import os

from flows import after_restart, call, expect, first_start
from window import Window, literal

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FIXTURES = os.path.normpath(os.path.join(ROOT, "..", "shared", "fixtures"))
POSTMAN = os.path.join(FIXTURES, "postman-collection-format", "v2.1.0", "nestedEntities.json")
OPENAPI = os.path.join(FIXTURES, "openapi-examples", "v3.0", "petstore-expanded.yaml")
METHODS = ("get", "post", "put", "patch", "delete", "head", "options")


def postman_requests(items):
    """(name, method, url) of every item with a request, at every depth."""
    out = []
    for item in items:
        if item.get("item"):
            out += postman_requests(item["item"])
        elif item.get("request"):
            r = item["request"]
            url = r["url"] if isinstance(r.get("url"), str) else (r.get("url") or {}).get("raw", "")
            out.append((item.get("name", "Unnamed Request"), r.get("method", "GET").upper(), url.split("?")[0]))
    return out


def choose_file(w, tab, path):
    w.button("Import Collection").click()
    w.testid("import-dialog")
    w.role("tab", tab, within="import-dialog").click()
    w.until(lambda: w.s.execute("return document.querySelector('[data-testid=import-dialog] [role=tab][data-state=active]').textContent") == tab,
            f"the {tab} tab is open")
    w.s.wait_element(css="[data-testid=import-file-input]", visible=False).type(path)
    w.testid("import-preview", timeout=60)


def import_into_new_workspace(s, w, tab, path, name):
    choose_file(w, tab, path)
    proposed = w.testid("import-workspace-name").prop("value")
    expect(proposed == name, "the dialog proposes the workspace name", proposed)
    w.testid("import-button").click()
    w.until(lambda: not w.testids("import-dialog"), "the dialog closes")
    w.until(lambda: w.text_of("workspace-switcher") == name, f"the new workspace {name!r} is active")
    return next(ws["id"] for ws in call(s, "list_workspaces", {}) if ws["name"] == name)


def switch_workspace(w, workspace_id, name):
    w.testid("workspace-switcher").click()
    w.s.wait_element(css=f"[data-workspace-id='{workspace_id}']").click()
    w.until(lambda: w.text_of("workspace-switcher") == name, f"{name!r} is active")


def stored_requests(s, workspace_id):
    return call(s, "list_requests", {"workspaceId": workspace_id, "collectionId": None})


@first_start
def a_postman_collection_and_an_openapi_document_import_through_the_dialog(s, run):
    w = Window(s)
    doc = json.load(open(POSTMAN))
    expected = postman_requests(doc["item"])
    run.ids["postman workspace"] = import_into_new_workspace(s, w, "Postman", POSTMAN, "nestedEntities")
    # The import runs on after the dialog has closed: wait for its last update.
    shown = lambda r: sorted((x["name"], x["method"], x["url"]) for x in r)  # noqa: E731
    stored = w.until(lambda: (r := stored_requests(s, run.ids["postman workspace"])) and shown(r) == sorted(expected) and r,
                     "every request of the collection is stored with its method and URL")
    auths = {json.loads(r["auth"]).get("type") for r in stored}
    expect("basic" in auths, "the collection's basic authentication is inherited", auths)
    envs = call(s, "list_environments", {"workspaceId": run.ids["postman workspace"]})
    expect([e["name"] for e in envs] == [f"{doc['info']['name']} Variables"], "its variables become an environment", envs)
    run.ids["postman requests"] = len(expected)
    # The tree holds the new rows as the store lists them, without listing
    # them again: each collection with its parent, order and count, and the
    # newest request open in the editor.
    cols = call(s, "list_collections", {"workspaceId": run.ids["postman workspace"]})
    tree_rows = lambda: s.execute(  # noqa: E731
        """return [[...document.querySelectorAll('[data-testid=collection-row]')]
                     .map((r) => [r.dataset.collectionId, r.dataset.parentId, Number(r.dataset.sortOrder), r.querySelector('[data-testid=collection-count]').textContent]).sort(),
                   document.querySelector('[data-testid=request-editor] input[name=url]')?.value ?? null]""")
    count = lambda c: str(sum(x["parentId"] == c["id"] for x in cols) + sum(r["collectionId"] == c["id"] for r in stored))  # noqa: E731
    newest = max(stored, key=lambda r: r["sortOrder"])
    want = [sorted([c["id"], c["parentId"] or "", c["sortOrder"], count(c)] for c in cols), newest["url"]]
    w.until(lambda: tree_rows() == want, "the tree shows every stored collection with its count, the newest request open")

    # Counted from the document's JSON edition, without the program's converter.
    operations = []
    spec = json.load(open(OPENAPI.replace(".yaml", ".json")))
    for path, item in spec["paths"].items():
        operations += [(k.upper(), path) for k in item if k in METHODS]
    run.ids["openapi workspace"] = import_into_new_workspace(s, w, "OpenAPI", OPENAPI, "petstore expanded")
    stored = w.until(lambda: (r := stored_requests(s, run.ids["openapi workspace"])) and len(r) == len(operations) and all(x["url"] for x in r) and r,
                     "every operation is stored as a request")
    expect(sorted(r["method"] for r in stored) == sorted(m for m, _ in operations), "one request per operation", stored)
    expect(all(r["url"].startswith(spec["servers"][0]["url"].rstrip("/")) for r in stored), "URLs start at the server", [r["url"] for r in stored])
    run.ids["openapi requests"] = len(operations)


@first_start
def the_mcp_export_copies_the_collections_endpoints(s, run):
    w = Window(s)
    # The OpenAPI workspace is still active; its one collection, "Default", holds every operation.
    switch_workspace(w, run.id("openapi workspace"), "petstore expanded")
    row = w.s.wait_element(xpath=f"//*[@data-testid='collection-row'][.//*[@data-testid='collection-name'][normalize-space() = {literal('Default')}]]")
    s.execute("""const r = arguments[0].getBoundingClientRect();
                 arguments[0].dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: r.x + 10, clientY: r.y + 5, button: 2}))""",
              row.ref())
    w.role("menuitem", "Export as MCP Server").click()
    w.testid("mcp-export-dialog")
    w.until(lambda: w.text_of("mcp-selection-count") == f"{run.id('openapi requests')} of {run.id('openapi requests')} endpoints selected",
            "every request of the collection is listed and selected")
    w.testid("mcp-copy-endpoints").click()
    w.until(lambda: "Copied!" in w.text_of("mcp-export-dialog"), "the buttons read Copied!")
    # The dialog keeps the focus inside it, so the paste comes after it closes.
    w.button("Cancel", within="mcp-export-dialog").click()
    w.until(lambda: not w.testids("mcp-export-dialog"), "the export closes")
    # What a user pastes: the clipboard's text into a field, with Ctrl+V.
    s.execute("const t = document.createElement('textarea'); t.id = 'paste-here'; document.body.appendChild(t)")
    pasted = w.s.wait_element(css="#paste-here", visible=False)
    s.execute("arguments[0].focus()", pasted.ref())
    s.press("Control", "v")
    text = w.until(lambda: pasted.prop("value"), "the clipboard pastes")
    s.execute("arguments[0].remove()", pasted.ref())
    config = json.loads(text)
    expect(list(config) == ["mcpServers", "note", "endpoints"], "the configuration's members", list(config))
    server = config["mcpServers"]["tavelin-api"]
    expect(server["command"] == "npx" and server["args"][1] == "serve" and server["args"][0].startswith("tavelin@"), "the pinned server", server)
    expect(len(config["endpoints"]) == run.id("openapi requests"), "one endpoint per request", config["endpoints"])
    expect(config["note"].startswith(f"{run.id('openapi requests')} endpoints from Tavelin."), "the note", config["note"])
    for e in config["endpoints"]:
        expect(list(e) == ["name", "description", "method", "url"] and e["description"].startswith(f"{e['method']} {e['url']} — "), "an endpoint", e)
    switch_workspace(w, run.workspace_id, "My Workspace")


@after_restart
def the_imported_requests_are_there_after_a_restart(s, run):
    for key in ("postman", "openapi"):
        stored = stored_requests(s, run.id(f"{key} workspace"))
        expect(len(stored) == run.id(f"{key} requests"), f"the {key} import is kept whole", len(stored))
