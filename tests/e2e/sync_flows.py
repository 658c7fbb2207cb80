"""Two copies of Tavelin syncing through the loopback test sync server.

Device A runs on the session bus, so a second launch of the program hands
its link to A's window, as it does for a browser sign-in's callback. Device
B runs beside it with no bus (each its own instance) on its own HOME, so the
two have separate databases. The flows run in order and build on each
other: sign up on A and push, sign in on B and pull, a conflict resolved in
B's dialog, then a browser sign-in on A through the deep link.
"""

import base64
import http.client
import json
import os
import shutil
import subprocess
import tempfile
import traceback
import urllib.parse
import urllib.request

from harness import PAGE_READY, ServerProcess, expect, listen_for_links, to_known_screen, without_session_bus
from webdriver import Driver, program_env
from window import Window

EMAIL = "ada@example.test"
PASSWORD = "correct horse 1"
BROWSER_EMAIL = "browser-user@example.test"
SIGN_IN_BUTTON = "button[title='Sign in to enable cloud sync']"


class SyncServer(ServerProcess):
    """tests/servers/sync_server.py on a free loopback port."""

    def __init__(self):
        super().__init__("sync_server.py", "the sync server")

    def request(self, method, path, body=None):
        """One request to the server; answers (status, headers, parsed body or None). Redirects are not followed."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            data = None if body is None else json.dumps(body).encode()
            conn.request(method, path, body=data, headers={"Content-Type": "application/json"})
            resp = conn.getresponse()
            raw = resp.read()
            return resp.status, dict(resp.getheaders()), (json.loads(raw) if raw else None)
        finally:
            conn.close()

    def fail_next(self, path, status, count=1):
        self.request("POST", "/_test/fail", {"path": path, "status": status, "count": count})

    def operations(self, email):
        return self.request("GET", "/_test/operations?email=" + urllib.parse.quote(email))[2]["operations"]

    def fail_next_with(self, path, status, body):
        self.request("POST", "/_test/fail", {"path": path, "status": status, "body": body})

    def behave(self, **behaviours):
        status = self.request("POST", "/_test/behave", behaviours)[0]
        expect(status == 200, "the server takes the behaviours", behaviours)

    def received(self):
        return self.request("GET", "/_test/requests")[2]["requests"]


def call(s, command, args=None):
    got = s.invoke(command, args or {})
    expect(got["ok"], f"{command} answers", got)
    return got["value"]


def status_label(w):
    buttons = w.testids("sync-status-button")
    return buttons[0].attribute("aria-label") if buttons else None


def wait_status(w, start, what, timeout=30):
    return w.until(lambda: (status_label(w) or "").startswith(start) and status_label(w), what, timeout=timeout)


def point_at(s, server):
    """Stores the server's address and reloads, so the sync client starts
    with it; the first-run dialog is marked done so that it does not cover the window."""
    call(s, "set_api_url", {"url": server.origin})
    s.execute("localStorage.setItem('tavelin-onboarding-complete', '1'); location.reload(); return true")
    s.wait_for(PAGE_READY)
    Window(s).testid("frame")


def fill_account_form(w, email, password, name=None):
    if name is not None:
        w.placeholder("Your name", within="account-dialog").type(name)
    w.placeholder("you@example.com", within="account-dialog").type(email)
    w.placeholder("••••••••", within="account-dialog").type(password)


def active_workspace(s):
    return s.execute("return localStorage.getItem('tavelin-active-workspace')")


class Devices:
    """What the flows share: the two sessions, the server, the records made."""

    def __init__(self, a, b, server, binary, env_a, home_a):
        self.a, self.b, self.server = a, b, server
        self.binary, self.env_a, self.home_a = binary, env_a, home_a
        self.ids = {}


FLOWS = []


def flow(fn):
    FLOWS.append(fn)
    return fn


@flow
def sign_up_on_a_and_push_what_is_pending(d):
    s, w = d.a, Window(d.a)
    point_at(s, d.server)
    s.wait_element(css=SIGN_IN_BUTTON).click()
    w.button("Sign up", within="account-dialog").click()
    fill_account_form(w, EMAIL, PASSWORD, name="Ada")
    w.button("Create Account", within="account-dialog").click()
    w.until(lambda: not w.testids("account-dialog"), "the account dialog closes")
    wait_status(w, "Synced", "the first sync ends with nothing pending")

    workspaces = call(s, "list_workspaces")
    d.ids["workspace"] = workspaces[0]["id"]
    collection = call(s, "create_collection", {"workspaceId": d.ids["workspace"], "name": "Synced API", "parentId": None})
    request = call(s, "create_request", {"workspaceId": d.ids["workspace"], "collectionId": collection["id"],
                                         "name": "List users", "method": "GET"})
    call(s, "update_request", {"id": request["id"], "data": {"url": "https://api.example.test/users"}})
    d.ids["request"] = request["id"]
    # The first push of these fails: the cycle is a sync error, and the two
    # rows stay pending.
    d.server.fail_next("/api/sync/push", 503)
    w.testid("sync-status-button").click()
    wait_status(w, "Sync error", "a failed push is a sync error, not a completed sync")
    pending = call(s, "get_sync_status")["pendingCount"]
    expect(pending == 2, "the two new rows stay pending", pending)
    w.button("Close", within="sync-panel").click()
    w.testid("sync-status-button").click()
    wait_status(w, "Synced", "the next sync pushes them")
    w.button("Close", within="sync-panel").click()
    pushed = {(op["entityType"], op["entityId"]) for op in d.server.operations(EMAIL)}
    expect(("request", request["id"]) in pushed and ("collection", collection["id"]) in pushed,
           "the server holds the new collection and request", pushed)


@flow
def sign_in_on_b_and_the_data_arrives(d):
    s, w = d.b, Window(d.b)
    point_at(s, d.server)
    s.wait_element(css=SIGN_IN_BUTTON).click()
    fill_account_form(w, EMAIL, "wrong password")
    w.button("Sign In", within="account-dialog").click()
    alert = w.role("alert", "Invalid email or password", within="account-dialog")
    expect(alert is not None, "a refused sign-in shows the server's message", None)
    # Clear the password by selecting it and typing over it.
    field = w.placeholder("••••••••", within="account-dialog")
    s.execute("arguments[0].select(); return true", field.ref())
    field.type(PASSWORD)
    w.button("Sign In", within="account-dialog").click()
    w.until(lambda: not w.testids("account-dialog"), "the account dialog closes")
    wait_status(w, "Synced", "the first sync on B ends")

    def arrived():
        ids = [ws["id"] for ws in call(s, "list_workspaces")]
        if d.ids["workspace"] not in ids:
            return None
        requests = call(s, "list_requests", {"workspaceId": d.ids["workspace"], "collectionId": None})
        return [r for r in requests if r["id"] == d.ids["request"]]

    got = w.until(arrived, "A's workspace and request are in B's database")
    expect(got[0]["name"] == "List users" and got[0]["url"] == "https://api.example.test/users",
           "the request arrives as A saved it", got[0])
    # And B's window shows it without a restart: the workspace in the
    # switcher, its collection in the sidebar once it is opened.
    w.testid("workspace-switcher").click()
    s.wait_element(css=f"[data-workspace-id='{d.ids['workspace']}']").click()
    w.until(lambda: "Synced API" in [e.text() for e in w.testids("collection-name")], "the synced collection is in the sidebar")


@flow
def a_conflict_is_resolved_in_the_dialog(d):
    wa, wb = Window(d.a), Window(d.b)
    call(d.b, "update_request", {"id": d.ids["request"], "data": {"name": "Renamed on B"}})
    call(d.a, "update_request", {"id": d.ids["request"], "data": {"name": "Renamed on A"}})
    wa.testid("sync-status-button").click()
    wait_status(wa, "Synced", "A pushes its rename")
    wa.button("Close", within="sync-panel").click()
    # B's push fails, so its rename is still pending when A's arrives.
    d.server.fail_next("/api/sync/push", 502)
    wb.testid("sync-status-button").click()
    dialog = wb.testid("sync-conflict-dialog")
    expect(dialog is not None, "the conflict dialog opens by itself", None)
    card = wb.testid("conflict-card", within="sync-conflict-dialog")
    text = card.text()
    expect("Renamed on B" in text and "Renamed on A" in text, "the card shows both names", text)
    wb.button("Keep Remote", within="sync-conflict-dialog").click()
    wb.until(lambda: not wb.testids("sync-conflict-dialog"), "the dialog closes when no conflict is left")
    request = call(d.b, "get_request", {"id": d.ids["request"]})
    expect(request["name"] == "Renamed on A", "B keeps A's version", request["name"])
    expect(call(d.b, "get_sync_conflicts") == [], "no conflict stays open", None)


def sync_from_the_panel(w):
    """Starts a sync with the status button, which also opens the panel."""
    for _ in range(3):
        w.testid("sync-status-button").click()
        try:
            w.until(lambda: w.testids("sync-panel"), "the sync panel opens", timeout=5)
            return
        except Exception:
            continue
    w.testid("sync-panel")


def pulls(d):
    return len([r for r in d.server.received() if r["path"] == "/api/sync/pull"])


def close_panel(w):
    w.button("Close", within="sync-panel").click()
    w.until(lambda: not w.testids("sync-panel"), "the sync panel closes")


@flow
def a_failed_pull_shows_an_error_not_synced(d):
    s, w = d.a, Window(d.a)
    call(s, "update_request", {"id": d.ids["request"], "data": {"url": "https://api.example.test/v2"}})
    for status, body in ((500, {"error": "boom"}), (401, {"error": "Unauthorized"}), (200, "<html>upstream</html>")):
        d.server.fail_next_with("/api/sync/pull", status, body)
        sent = pulls(d)
        sync_from_the_panel(w)
        w.until(lambda: pulls(d) > sent, "the pull goes out")
        wait_status(w, "Sync error", "a pull answered %d shows a sync error" % status)
        log = w.testid("sync-panel").text()
        expect("Sync complete" not in log.split("Sync failed")[0], "the newest log line is no completed sync", log)
        close_panel(w)
    sync_from_the_panel(w)
    wait_status(w, "Synced", "the next sync completes")
    close_panel(w)
    got = call(d.b, "get_request", {"id": d.ids["request"]})
    expect(got["url"] in ("https://api.example.test/users", "https://api.example.test/v2"), "B is untouched so far", got)


def files_holding(root, secret):
    """Every file under `root` whose bytes contain `secret`."""
    found = []
    needle = secret.encode()
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    if needle in f.read():
                        found.append(os.path.relpath(path, root))
            except OSError:
                pass
    return found


@flow
def no_sync_answer_is_cached_and_no_token_reaches_a_file(d):
    s, w = d.a, Window(d.a)
    d.server.behave(cache_headers=True)
    try:
        token = call(s, "get_auth_token")
        expect(bool(token), "A is signed in", token)
        sync_from_the_panel(w)
        wait_status(w, "Synced", "a sync with cacheable answers completes")
        close_panel(w)
        # Each reload checks the stored sign-in again (GET /api/auth/me),
        # the second one against an answer the server said to keep.
        before = len([r for r in d.server.received() if r["path"] == "/api/auth/me"])
        for _ in range(2):
            s.execute("location.reload(); return true")
            s.wait_for(PAGE_READY)
            wait_status(w, "Synced", "the reloaded page is signed in")
        sync_from_the_panel(w)
        wait_status(w, "Synced", "and syncs")
        close_panel(w)
        me = [r for r in d.server.received() if r["path"] == "/api/auth/me"]
        expect(len(me) - before == 2, "each check reached the server, none was answered from a cache", me)
        holding = files_holding(d.home_a, token)
        expect(holding == [], "no file under the data directory holds the token", holding)
    finally:
        d.server.behave(cache_headers=None)


@flow
def a_redirect_carries_no_sync_request_elsewhere(d):
    s, w = d.a, Window(d.a)
    call(s, "update_request", {"id": d.ids["request"], "data": {"url": "https://api.example.test/v3"}})
    elsewhere = d.server.origin + "/elsewhere/api/sync/push"
    for status in (307, 308):
        d.server.behave(redirect={"status": status, "location": elsewhere})
        try:
            sent = pulls(d)
            sync_from_the_panel(w)
            w.until(lambda: pulls(d) > sent, "the pull goes out")
            wait_status(w, "Sync error", "a %d redirect fails the sync" % status)
            close_panel(w)
        finally:
            d.server.behave(redirect=None)
    followed = [r for r in d.server.received() if r["path"].startswith("/elsewhere")]
    expect(followed == [], "no request followed the redirect", followed)
    sync_from_the_panel(w)
    wait_status(w, "Synced", "without the redirect the sync completes")
    close_panel(w)


def launch_again(d, link):
    """Starts the program a second time with `link`; answers its exit status and output."""
    run = subprocess.run([d.binary, link], env=d.env_a, timeout=60, capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


@flow
def browser_sign_in_through_a_second_launch(d):
    s, w = d.a, Window(d.a)
    w.testid("sync-status-button").click()
    w.button("Sign Out", within="sync-panel").click()
    # Signing out removes the account row and moves Close up: a click aimed
    # before that lands where the button was.
    w.until(lambda: not s.find_all(xpath="//*[@data-testid='sync-panel']//button[normalize-space()='Sign Out']"),
            "the panel shows no account")
    # The closing panel covers the button until it has gone.
    close_panel(w)
    s.wait_element(css=SIGN_IN_BUTTON).click()
    w.button("Continue with Google", within="account-dialog").click()
    w.role("button", "Cancel", within="account-dialog")

    # The test plays the browser: the sign-in page ends in a redirect to the callback.
    path = "/api/auth/google?redirect=desktop&email=" + urllib.parse.quote(BROWSER_EMAIL)
    status, headers, _ = d.server.request("GET", path)
    link = headers.get("Location", "")
    expect(status == 302 and link.startswith("tavelin://auth/callback?"), "the server redirects to the callback", (status, link))
    token = urllib.parse.parse_qs(urllib.parse.urlsplit(link).query)["token"][0]

    code, output = launch_again(d, "tavelin://somewhere/else")
    expect(code == 0, "a second launch with another link exits 0", code)
    code, output = launch_again(d, link)
    expect(code == 0, "the second launch with the callback exits 0", (code, output))
    expect(token not in output, "the second launch writes no token", output)

    # The server's account is shown first; nothing syncs before the user says yes.
    shown = w.testid("account-to-confirm").text()
    expect(BROWSER_EMAIL in shown, "the dialog shows the account the server names", shown)
    expect(not w.testids("sync-status-button"), "still signed out while the account waits", None)
    w.button("Use This Account", within="account-dialog").click()
    wait_status(w, "Synced", "the confirmed account syncs")
    w.testid("sync-status-button").click()
    panel = w.testid("sync-panel").text()
    expect(BROWSER_EMAIL in panel, "the panel names the confirmed account", panel)
    w.button("Close", within="sync-panel").click()

    # A callback that no sign-in waits for changes nothing. The page's own
    # listener shows when the link has arrived; the sync client has none
    # left by then, so nothing can follow.
    listen_for_links(s)
    forged = "tavelin://auth/callback?" + urllib.parse.urlencode({
        "token": "forged", "user": base64.b64encode(b'{"email":"x@evil.test"}').decode()})
    code, _ = launch_again(d, forged)
    expect(code == 0, "the forged launch exits 0", code)
    s.wait_for("return window.__e2eLinks.length > 0", timeout=20)
    expect(not w.testids("account-to-confirm"), "an unasked-for callback shows nothing", None)
    wait_status(w, "Synced", "the account stays as it was")


def run_sync_tests(binary, tally):
    """Runs FLOWS on two devices; results go to `tally` (smoke_test.Tally)."""
    home_a = tempfile.mkdtemp(prefix="tavelin-e2e-sync-a-")
    home_b = tempfile.mkdtemp(prefix="tavelin-e2e-sync-b-")
    try:
        env_a = program_env(home_a)
        # The "browser" that opens the sign-in page does nothing: the test
        # plays it, reading the page's redirect itself.
        apps = os.path.join(home_a, ".local", "share", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=e2e browser\nExec=true %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(os.path.join(home_a, ".config"))
        with open(os.path.join(home_a, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
                    "x-scheme-handler/https=e2e-browser.desktop\n")
        env_b = without_session_bus(program_env(home_b), home_b)
        with SyncServer() as server, Driver(env=env_a) as driver_a, Driver(env=env_b) as driver_b:
            with driver_a.session(binary) as a, driver_b.session(binary) as b:
                a.wait_for(PAGE_READY)
                b.wait_for(PAGE_READY)
                devices = Devices(a, b, server, binary, env_a, home_a)
                probe = a.invoke("get_sync_status")
                if not probe["ok"] and "not available in this version" in str(probe.get("error")):
                    # A build without the sync bookkeeping has nothing to sync with.
                    for fn in FLOWS:
                        print(f"SKIP {fn.__name__}: {probe['error']}")
                    tally.skipped += len(FLOWS)
                    return
                for fn in FLOWS:
                    tally.run(fn.__name__, lambda fn=fn: fn(devices), lambda: to_known_screen(a, b))
    except Exception:
        print("FAIL sync_devices_start")
        traceback.print_exc()
        tally.failed += 1
    finally:
        shutil.rmtree(home_a, ignore_errors=True)
        shutil.rmtree(home_b, ignore_errors=True)
