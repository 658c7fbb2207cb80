"""A user's road through the real window: the frame on the seeded database,
a collection whose bearer token a "No Auth" request inherits, an
environment, a pre-request script, and all of it again after a restart.

The flows of one program start run in order and build on each other's
data; each checks what the window shows and what the store then holds.
"""

import json
import os

import harness
import x11
from harness import ServerProcess, data_dir, expect
from webdriver import KEYS
from window import Window, literal

COLLECTION = "Payments API"
TOKEN = "e2e-bearer-7f3a"
ECHO_REQUEST = "Echo headers"
SCRIPT_REQUEST = "Scripted"
ENVIRONMENT = "Local"
SCRIPT_URL = "http://{{host}}/anything/{{segment}}"
SCRIPT = (
    "tavelin.setHeader('X-From-Script', 'header-' + tavelin.request.method); "
    "tavelin.setVariable('segment', 'from-script');"
)

FIRST_START = []
AFTER_RESTART = []


def first_start(fn):
    FIRST_START.append(fn)
    return fn


def after_restart(fn):
    AFTER_RESTART.append(fn)
    return fn


class Run:
    """What the flows of both starts share: the data directory, the server, the records made."""

    def __init__(self, home, httpbin_host):
        self.data_dir = data_dir(home)
        self.host = httpbin_host
        self.workspace_id = None
        self.ids = {}

    def id(self, name):
        """The id of a record an earlier flow made; a clear failure when that flow did not get that far."""
        if name not in self.ids:
            raise AssertionError(f"needs the {name} that an earlier flow makes, and that flow failed")
        return self.ids[name]

    def stored(self, sql):
        """Rows of `tavelin.db`, read beside the running program."""
        return harness.stored(self.data_dir, sql)


class HttpbinServer(ServerProcess):
    """Debian's httpbin on a free loopback port, for as long as the context lasts."""

    def __init__(self):
        # Debian's interpreter: the one the python3-httpbin package installs into.
        python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else "python3"
        super().__init__("httpbin_server.py", "httpbin", python)


def call(s, command, args):
    got = s.invoke(command, args)
    expect(got["ok"], f"{command} answers", got)
    return got["value"]


def collection_row(w, name):
    xpath = f"//*[@data-testid='collection-row'][.//*[@data-testid='collection-name'][normalize-space() = {literal(name)}]]"
    return w.s.wait_element(xpath=xpath)


def request_row(w, name):
    xpath = f"//*[@data-testid='request-row'][.//*[@data-testid='request-name'][normalize-space() = {literal(name)}]]"
    return w.s.wait_element(xpath=xpath)


def add_request(w, collection_id):
    """Adds a request to the collection from the row that ends its expanded list."""
    row = w.s.wait_element(css=f"[data-testid='collection-row'][data-collection-id='{collection_id}']")
    toggle = row.find_all(css="[data-testid='collection-toggle']")[0]
    if toggle.attribute("aria-label") == "Expand":
        toggle.click()
    w.s.wait_element(css=f"[data-testid='add-request-row'][data-collection-id='{collection_id}']").click()


def rename_new(w, testid, name):
    """Renames the newest row still called "New ..." through its inline field."""
    names = w.until(lambda: [e for e in w.testids(testid) if e.text().startswith("New ")], f"a new row to call {name!r}")
    # Selecting it first: a request's first click opens its tab, which
    # moves the tree down under the second click of a double click.
    names[-1].click()
    w.settle(names[-1])
    w.s.double_click(names[-1])
    field = w.testid("rename-field")
    # The field opens with its whole text selected: typing replaces it.
    field.type(name)
    w.s.press("Enter")
    w.until(lambda: name in [e.text() for e in w.testids(testid)], f"the row is called {name!r}")


def open_tab(w, name, within="request-editor"):
    w.role("tab", name, within=within, prefix=True).click()


def send(w, start):
    """Starts a send with `start` and waits for its answer (not the one shown
    before it); answers the status row's text and the panel's text."""
    shown = w.testids("status-row") + w.testids("response-error")
    start()
    w.until(lambda: all(e.gone() for e in shown), "the previous response makes way")
    w.until(lambda: w.testids("status-row") or w.testids("response-error"), "the response is shown")
    errors = w.testids("response-error")
    expect(not errors, "the send succeeds", errors and errors[0].text())
    return " ".join(w.text_of("status-row").split()), w.text_of("response-panel")


def echoed_body(w):
    """The body as the Raw tab shows it, read as JSON: what httpbin says it received."""
    open_tab(w, "Raw", within="response-panel")
    # A busy machine can read the tab in the frame before its text is drawn.
    try:
        raw = w.until(lambda: w.testid("raw-text", within="response-panel").text(), "the Raw tab shows its text", timeout=10)
    except AssertionError:
        raw = ""
    try:
        return json.loads(raw)
    except ValueError:
        raise AssertionError(f"the Raw tab shows JSON; got {raw!r}") from None


def newest_history(s, run, request_id, before):
    entries = Window(s).until(
        lambda: [e for e in call(s, "list_history", {"workspaceId": run.workspace_id, "limit": None})
                 if e["requestId"] == request_id and e["id"] not in before],
        "the send is in the history", timeout=10)
    return entries[0]


def history_ids(s, run):
    return {e["id"] for e in call(s, "list_history", {"workspaceId": run.workspace_id, "limit": None})}


def saved_request(s, run, request_id):
    for r in call(s, "list_requests", {"workspaceId": run.workspace_id, "collectionId": None}):
        if r["id"] == request_id:
            return r
    return None


@first_start
def the_frame_shows_my_workspace_from_the_database(s, run):
    w = Window(s)
    w.testid("frame")
    expect(w.text_of("workspace-switcher") == "My Workspace", "the switcher names the workspace", w.text_of("workspace-switcher"))
    rows = run.stored("SELECT id, name FROM workspaces WHERE deleted_at IS NULL")
    expect(len(rows) == 1 and rows[0][1] == "My Workspace", "tavelin.db holds the seeded workspace alone", rows)
    listed = [(ws["id"], ws["name"]) for ws in call(s, "list_workspaces", {})]
    expect(listed == rows, "the frame lists the stored workspace and makes none of its own", listed)
    run.workspace_id = rows[0][0]
    # An empty workspace greets a newcomer; closing it leaves the empty tree.
    w.testid("onboarding-dialog")
    w.button("Close", within="onboarding-dialog").click()
    w.until(lambda: not w.testids("onboarding-dialog"), "the first-run dialog closes")
    w.testid("empty-tree")


@first_start
def a_collection_keeps_a_bearer_token(s, run):
    w = Window(s)
    w.button("Create Collection").click()
    rename_new(w, "collection-name", COLLECTION)
    row = collection_row(w, COLLECTION)
    run.ids["collection"] = row.attribute("data-collection-id")
    row.click()
    w.testid("collection-settings")
    open_tab(w, "Auth", within="collection-settings")
    w.choose("Auth type", "Bearer Token")
    w.placeholder("Enter bearer token...").type(TOKEN)
    stored = w.until(
        lambda: [json.loads(c["auth"]) for c in call(s, "list_collections", {"workspaceId": run.workspace_id})
                 if c["id"] == run.id("collection") and TOKEN in c["auth"]],
        "the collection's token is stored")
    expect(stored[0].get("type") == "bearer" and stored[0].get("bearer") == {"token": TOKEN},
           "the stored authentication", stored[0])


@first_start
def an_environment_local_becomes_active(s, run):
    w = Window(s)
    w.choose("Environment", "Manage Environments...")
    dialog = "environments-dialog"
    w.testid(dialog)
    w.button("New Environment", within=dialog).click()
    w.placeholder("Environment name...").type(ENVIRONMENT)
    s.press("Enter")
    w.s.wait_element(xpath=f"//*[@data-testid='environment-list']//button[normalize-space() = '{ENVIRONMENT}']").click()
    w.testid("environment-editor")
    w.placeholder("KEY").type("host")
    w.placeholder("value").type(run.host)
    w.button("Save", within="environment-editor").click()
    w.button("Set Active", within="environment-editor").click()
    w.until(lambda: "Active environment" in w.text_of("environment-editor"), "the editor marks it active")
    w.button("Close", within=dialog).click()
    w.until(lambda: not w.testids(dialog), "the dialog closes")
    expect(w.text_of("environment-selector") == ENVIRONMENT, "the selector shows it", w.text_of("environment-selector"))
    envs = call(s, "list_environments", {"workspaceId": run.workspace_id})
    got = [(e["name"], e["isActive"], json.loads(e["variables"])) for e in envs]
    expect(len(got) == 1 and got[0][:2] == (ENVIRONMENT, True), "one active environment is stored", got)
    expect([(v["key"], v["value"], v["enabled"]) for v in got[0][2]] == [("host", run.host, True)], "its variable", got)


@first_start
def the_palette_keeps_the_window_under_it_from_the_pointer_and_the_focus(s, run):
    w = Window(s)
    switcher = w.testid("workspace-switcher")
    s.press(KEYS["Control"], "k")
    w.placeholder("Type a command or search...")
    focused = "return !!document.activeElement && !!document.activeElement.closest('[role=dialog]')"
    expect(s.execute(focused), "the palette takes the focus", None)
    body = s.execute("return [document.body.style.pointerEvents, document.querySelectorAll('[data-radix-focus-guard]').length]")
    expect(body == ["", 0], "the body's pointer-events and ends are left alone", body)
    for _ in range(3):
        s.press("\ue004")  # Tab
    expect(s.execute(focused), "Tab goes round the palette", s.execute("return document.activeElement.outerHTML.slice(0, 80)"))
    # A press where the workspace switcher lies lands on the backdrop: the
    # palette closes and the switcher's menu stays shut.
    s._post("/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "origin": switcher.ref(), "x": 0, "y": 0},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    s.driver._request("DELETE", f"/session/{s.id}/actions")
    w.until(lambda: not s.find_all(css="[cmdk-input]"), "a press on the backdrop closes the palette")
    expect(not s.find_all(css="[role=menu]"), "the press reaches nothing under the backdrop", len(s.find_all(css="[role=menu]")))


def open_new_request(w, run, name, key):
    """Adds a request to the flows' collection, names it `name`, keeps its id
    under `key` and opens it in the editor."""
    add_request(w, run.id("collection"))
    rename_new(w, "request-name", name)
    row = request_row(w, name)
    run.ids[key] = row.attribute("data-request-id")
    row.click()
    w.testid("request-editor")

@first_start
def a_no_auth_request_sends_the_collections_token(s, run):
    w = Window(s)
    open_new_request(w, run, ECHO_REQUEST, "echo")
    stored = saved_request(s, run, run.id("echo"))
    expect(stored and stored["auth"] == "{}", "a new request keeps the stored default authentication", stored)
    url = f"http://{run.host}/headers"
    w.placeholder("Enter request URL...").type(url)
    click_send = lambda: w.button("Send", within="request-editor").click()  # noqa: E731
    # A new request keeps the stored default "{}": nobody chose its
    # authentication, so the collection's token goes out.
    status, _ = send(w, click_send)
    expect(status.startswith("200 OK"), "the status row shows 200 OK", status)
    echoed = echoed_body(w)["headers"]
    expect(echoed.get("Authorization") == f"Bearer {TOKEN}", "the stored default sends the collection's token", echoed)

    # "No Auth" lets the collection's token through too.
    open_tab(w, "Auth")
    w.choose("Authentication type", "No Auth")
    run.ids["history before"] = history_ids(s, run)
    status, _ = send(w, click_send)
    expect(status.startswith("200 OK"), "the status row shows 200 OK", status)
    open_tab(w, "Body", within="response-panel")
    body = w.until(lambda: f"Bearer {TOKEN}" in (t := w.text_of("response-panel")) and t, "the Body tab shows the token")
    expect('"Authorization"' in body, "the Body tab shows the echoed Authorization header", body)
    echoed = echoed_body(w)["headers"]
    expect(echoed.get("Authorization") == f"Bearer {TOKEN}", "httpbin received the collection's token", echoed)

    # The choice of No Auth is written by its own auto-save, which a quick
    # send can outrun: wait for the record to hold it, not only the URL.
    saved = w.until(lambda: (r := saved_request(s, run, run.id("echo"))) and r["url"] == url
                    and json.loads(r["auth"]).get("type") == "none" and r, "the edits are saved")
    expect(json.loads(saved["auth"]).get("type") == "none", "the request is stored as No Auth", saved["auth"])


@first_start
def the_send_is_in_the_history(s, run):
    w = Window(s)
    entry = newest_history(s, run, run.id("echo"), run.id("history before"))
    expect(entry["url"] == f"http://{run.host}/headers" and entry["method"] == "GET" and entry["responseStatus"] == 200,
           "the history entry", entry)
    sent = json.loads(entry["requestHeaders"])
    expect(sent.get("Authorization") == f"Bearer {TOKEN}", "the entry lists the inherited header", sent)
    open_tab(w, "History", within="response-panel")
    rows = w.until(lambda: w.testids("history-row"), "the History tab lists the send")
    expect("/headers" in rows[0].text(), "the newest row is the send", rows[0].text())


@first_start
def a_pre_request_script_reaches_the_server(s, run):
    w = Window(s)
    open_new_request(w, run, SCRIPT_REQUEST, "scripted")
    open_tab(w, "Scripts")
    w.s.wait_element(css="textarea[aria-label='Pre-request script']").type(SCRIPT)
    url = w.placeholder("Enter request URL...")
    url.type(SCRIPT_URL)
    # The keyboard path: Ctrl+Enter in the URL field.
    url.click()
    status, _ = send(w, lambda: s.press("Control", "Enter"))
    expect(status.startswith("200 OK"), "the status row shows 200 OK", status)
    echo = echoed_body(w)
    expect(echo["headers"].get("X-From-Script") == "header-GET", "the script's header reached the server", echo["headers"])
    expect(echo["url"] == f"http://{run.host}/anything/from-script",
           "the environment's host and the script's variable are substituted", echo["url"])
    w.until(lambda: (r := saved_request(s, run, run.id("scripted"))) and r["preScript"] == SCRIPT and r["url"] == SCRIPT_URL,
            "the script and the URL are saved")


@first_start
def an_image_response_shows_as_an_image(s, run):
    """The window's send keeps an image as its bytes: the Body tab draws it
    from them. The echo request lends its URL for the send and gets it back."""
    w = Window(s)
    request_row(w, ECHO_REQUEST).click()
    url = w.placeholder("Enter request URL...")
    before = url.prop("value")
    url.click()
    s.press(KEYS["Control"], "a")
    url.type(f"http://{run.host}/image/png")
    status, _ = send(w, lambda: w.button("Send", within="request-editor").click())
    expect(status.startswith("200 OK"), "the status row shows 200 OK", status)
    open_tab(w, "Body", within="response-panel")
    image = w.testid("held-image", within="response-panel")
    size = w.until(lambda: (n := s.execute("return arguments[0].complete && arguments[0].naturalWidth", image.ref())) and n,
                   "the image is decoded")
    expect(size > 0, "the image has its width", size)
    expect(image.attribute("alt") == "Binary response", "the image's alternative text", image.attribute("alt"))
    url.click()
    s.press(KEYS["Control"], "a")
    url.type(before)
    w.until(lambda: (r := saved_request(s, run, run.id("echo"))) and r["url"] == before, "the echo request's URL is back")


LATE_EDIT = "?late=1"


def edit_just_before_closing(s, run):
    """Types at the end of the echo request's URL and closes the window at
    once, as its close button would, well before the auto-save is due: the
    close must write the edit before the program ends."""
    w = Window(s)
    request_row(w, ECHO_REQUEST).click()
    w.placeholder("Enter request URL...").type(LATE_EDIT)
    expect(x11.ask_to_close("Tavelin") == 1, "one window to close", 0)
    w.until(lambda: x11.windows_titled("Tavelin") == 0, "the window closes", timeout=20)
    # The program is gone with its window: the file tells what it wrote.
    stored = run.stored(f"SELECT url FROM requests WHERE id = '{run.id('echo')}'")
    expect(stored and stored[0][0].endswith(LATE_EDIT), "the edit made just before closing is stored", stored)
    run.ids["late edit"] = True


@after_restart
def the_data_is_there_after_a_restart(s, run):
    w = Window(s)
    w.testid("frame")
    expect(w.text_of("workspace-switcher") == "My Workspace", "the same workspace", w.text_of("workspace-switcher"))
    collection_row(w, COLLECTION)
    names = w.until(lambda: sorted(e.text() for e in w.testids("request-name")), "the requests are listed")
    expect(names == sorted([ECHO_REQUEST, SCRIPT_REQUEST]), "both requests are in the tree", names)
    expect(w.text_of("environment-selector") == ENVIRONMENT, "the active environment is kept", w.text_of("environment-selector"))

    request_row(w, ECHO_REQUEST).click()
    url = w.placeholder("Enter request URL...")
    # The edit typed right before the window closed is written by the close.
    late = LATE_EDIT if run.ids.get("late edit") else ""
    expect(url.prop("value") == f"http://{run.host}/headers{late}", "the request's URL is kept", url.prop("value"))
    open_tab(w, "Auth")
    auth = w.role("combobox", "Authentication type").text()
    expect(auth == "No Auth", "the request's authentication is kept", auth)

    collection_row(w, COLLECTION).click()
    open_tab(w, "Auth", within="collection-settings")
    token = w.placeholder("Enter bearer token...").prop("value")
    expect(token == TOKEN, "the collection's token is kept", token)

    request_row(w, SCRIPT_REQUEST).click()
    url = w.placeholder("Enter request URL...").prop("value")
    expect(url == SCRIPT_URL, "the scripted request's URL is kept", url)
    open_tab(w, "Scripts")
    script = w.s.wait_element(css="textarea[aria-label='Pre-request script']").prop("value")
    expect(script == SCRIPT, "its script is kept", script)

    envs = call(s, "list_environments", {"workspaceId": run.workspace_id})
    got = [(e["name"], e["isActive"], [(v["key"], v["value"]) for v in json.loads(e["variables"])]) for e in envs]
    expect(got == [(ENVIRONMENT, True, [("host", run.host)])], "the environment and its variable are kept", got)
    expect(not w.testids("onboarding-dialog"), "no first-run dialog over a workspace with data", "the dialog is open")
