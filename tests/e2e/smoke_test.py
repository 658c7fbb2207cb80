"""End-to-end checks of the real window, driven through WebKitWebDriver.

Run by tests/e2e/run.sh under a session bus and Xvfb; the first argument is
the automation build of the program. The program starts twice on one fresh
HOME, with one WebDriver session each: the bridge checks and the user's
flows (flows.py) run in the first, the checks of what a restart keeps in
the second.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import assistant_flows
import flows
import sync_flows
import viewer_flows
import import_flows  # noqa: F401  (registers its flows after those of flows and sync_flows)
import sandbox_flows  # noqa: F401  (registers its flows after those of import_flows)
import page_process_flows
from harness import (PAGE_READY, SETTLE_NAVIGATION, Tally, data_dir, expect, listen_for_links, local_storage_item,
                     to_known_screen, without_session_bus)
from onboarding import run_onboarding_tests
from webdriver import Driver, WebDriverError, program_env
from window import until

# The store answers list_workspaces: the seeded workspace comes back.
EXPECT_SEEDED_WORKSPACE = True

TESTS = []
# Set by run_program_tests for the tests that start the program themselves.
PROGRAM = {}


def test(fn):
    TESTS.append(fn)
    return fn


@test
def list_workspaces_answers_through_the_bridge(s):
    got = s.invoke("list_workspaces")
    if EXPECT_SEEDED_WORKSPACE:
        expect(got["ok"], "list_workspaces resolves", got)
        names = [w.get("name") for w in got["value"]]
        expect(names == ["My Workspace"], "the seeded workspace is listed", got)
    elif got["ok"]:
        expect(isinstance(got["value"], list), "a list of workspaces", got)
    else:
        expect(got["type"] == "string" and got["error"], "a plain-string rejection", got)


@test
def refused_builtins_name_the_acl(s):
    cases = [
        ("plugin:shell|execute", {"program": "sh", "args": ["-c", "true"]}),
        ("plugin:deep-link|register", {"protocol": "x"}),
        ("plugin:nothing|here", {}),
        ("plugin:window", {}),
        ("plugin:window|set_title", {"value": "x"}),
    ]
    for name, args in cases:
        got = s.invoke(name, args)
        expect(got == {"ok": False, "error": f"Command {name} not allowed by ACL", "type": "string"}, name, got)


@test
def unknown_commands_are_not_found(s):
    for name in ["List_workspaces", "list_workspaces ", "plugin:menu|new", "plugin:app|register_listener"]:
        got = s.invoke(name)
        expect(got == {"ok": False, "error": f"Command {name} not found", "type": "string"}, repr(name), got)


@test
def builtins_answer(s):
    cases = [
        ("plugin:app|name", {}, "Tavelin"),
        ("plugin:app|version", {}, "0.5.0"),
        ("plugin:app|identifier", {}, "app.tavelin.desktop"),
        ("plugin:window|title", {"label": "main"}, "Tavelin"),
        ("plugin:path|join", {"paths": ["/a", "b/../c", "d"]}, "/a/c/d"),
        ("plugin:path|extname", {"path": "x/y.tar.gz"}, "gz"),
        ("plugin:deep-link|get_current", {}, None),
    ]
    for name, args, want in cases:
        got = s.invoke(name, args)
        expect(got == {"ok": True, "value": want}, name, got)
    size = s.invoke("plugin:window|inner_size")
    expect(size["ok"] and size["value"] == {"width": 1400, "height": 900}, "inner size 1400x900", size)


@test
def window_and_webview_queries_answer(s):
    kinds = {
        "plugin:window|scale_factor": (int, float),
        "plugin:window|is_visible": bool,
        "plugin:window|is_fullscreen": bool,
        "plugin:window|is_minimized": bool,
        "plugin:window|is_resizable": bool,
        "plugin:window|theme": str,
        "plugin:window|outer_size": dict,
        "plugin:window|inner_position": dict,
        "plugin:window|cursor_position": dict,
        "plugin:window|current_monitor": dict,
        "plugin:window|primary_monitor": dict,
        "plugin:window|available_monitors": list,
        "plugin:window|get_all_windows": list,
        "plugin:webview|get_all_webviews": list,
        "plugin:webview|webview_size": dict,
        "plugin:webview|webview_position": dict,
        "plugin:app|shell_version": str,
        "plugin:app|bundle_type": type(None),
    }
    for name, kind in kinds.items():
        got = s.invoke(name)
        expect(got["ok"] and isinstance(got["value"], kind), name, got)
    got = s.invoke("plugin:path|resolve_directory", {"directory": "appData", "path": "x"})
    expect(got["ok"] and got["value"].endswith("/.local/share/app.tavelin.desktop/x"), "appData", got)
    got = s.invoke("plugin:window|title", {"label": "other"})
    expect(got == {"ok": False, "error": 'window string "other" not found', "type": "string"}, "unknown label", got)


@test
def opener_refuses_what_the_pattern_refuses(s):
    pattern = r"^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+"
    for path in ["ftp://example.com", "HTTPS://example.com", "file:///etc/passwd", "mailto:a",
                 "https://example.com/\nfile:///etc/passwd", "https://example.com\u0000.evil", "https://ex\tample.com"]:
        got = s.invoke("plugin:shell|open", {"path": path})
        want = f"Scoped command argument at position 0 was found, but failed regex validation {pattern}"
        expect(got == {"ok": False, "error": want, "type": "string"}, path, got)


@test
def large_arguments_and_answers_cross_the_scheme(s):
    # Over the inline limit both ways: a POST body going in, a fetched body coming out.
    path = "/" + "a" * 300000
    got = s.invoke("plugin:path|normalize", {"path": path + "/./"})
    expect(got["ok"] and got["value"] == path, "the long path comes back normalized", {**got, "value": len(str(got.get("value")))})
    # Several parts each way, cut between the bytes of multi-byte characters.
    got = s.execute_async(
        """
        const done = arguments[0];
        const path = '/' + 'é€😀'.repeat(1000000);
        window.__TAVELIN_IPC__.invoke('plugin:path|normalize', { path: path + '/.' })
          .then((v) => done(v === path), (e) => done(String(e)));
        """
    )
    expect(got is True, "a 9 MB path survives the round trip", got)


@test
def channel_messages_arrive_in_order_before_the_answer(s):
    got = s.execute_async(
        """
        const done = arguments[0];
        const ipc = window.__TAVELIN_IPC__;
        const seen = [];
        const channel = ipc.registerChannel((m) => seen.push(m.payload));
        const handle = ipc.channelPrefix + channel;
        ipc.invoke('plugin:event|listen', { event: 'e2e', target: { kind: 'Any' }, handler: handle }, { keepChannels: true })
          .then(async (id) => {
            for (let i = 0; i < 3; i++) ipc.invoke('plugin:event|emit', { event: 'e2e', payload: i });
            await ipc.invoke('plugin:event|emit', { event: 'e2e', payload: 'x'.repeat(100000) });
            const before = seen.map((p) => (typeof p === 'string' ? p.length : p));
            await ipc.invoke('plugin:event|unlisten', { event: 'e2e', eventId: id });
            await ipc.invoke('plugin:event|emit', { event: 'e2e', payload: 'late' });
            done({ before, after: seen.length });
          }, (e) => done({ error: e }));
        """
    )
    expect(got == {"before": [0, 1, 2, 100000], "after": 4}, "events in order, none after unlisten", got)


@test
def malformed_channel_handles_are_refused(s):
    for handle in ["__CHANNEL__:999999", "__CHANNEL__:01", 7, None]:
        got = s.invoke("plugin:event|listen", {"event": "x", "handler": handle})
        expect(not got["ok"] and got["type"] == "string" and "invalid channel handle" in got["error"], repr(handle), got)


@test
def the_message_handler_is_not_in_the_page_world(s):
    got = s.execute("return typeof window.webkit === 'undefined' || !window.webkit.messageHandlers || !window.webkit.messageHandlers.tavelin")
    expect(got is True, "no message handler visible to the page", got)


@test
def messages_from_other_frames_or_origins_are_dropped(s):
    # Messages that claim another frame as their source, or another origin,
    # must not reach the native side; the page's own message does.
    got = s.execute_async(
        """
        const done = arguments[0];
        const ipc = window.__TAVELIN_IPC__;
        const seen = [];
        const channel = ipc.registerChannel((m) => seen.push(m.payload));
        const forged = (payload) => ({ __tavelinIpc: JSON.stringify(['c', 900000 + payload, 'plugin:event|emit', []]) +
                                        '\\n' + JSON.stringify({ event: 'e2e-forged', payload }) });
        ipc.invoke('plugin:event|listen', { event: 'e2e-forged', handler: ipc.channelPrefix + channel }, { keepChannels: true })
          .then(() => {
            // The relay takes nothing while a frame exists, so the frame comes
            // only once the listener is in place.
            const frame = document.createElement('iframe');
            frame.sandbox = 'allow-scripts';
            document.body.appendChild(frame);
            window.dispatchEvent(new MessageEvent('message', { data: forged(1), origin: location.origin, source: frame.contentWindow }));
            // The relay's own form, while the frame exists.
            document.dispatchEvent(new CustomEvent('__tavelinIpc', { detail: forged(5).__tavelinIpc }));
            // The checks below are of the relay's other rules.
            frame.remove();
            window.dispatchEvent(new MessageEvent('message', { data: forged(2), origin: 'https://example.com', source: window }));
            // Made by script with the page's own source and origin: still not delivered by the browser.
            window.dispatchEvent(new MessageEvent('message', { data: forged(4), origin: location.origin, source: window }));
            // A window message, even one the browser delivers, is not the relay's form.
            window.postMessage(forged(6), location.origin);
            return new Promise((r) => setTimeout(r, 50));
          }).then(() => {
            // A forged message that got through would have reached the native
            // side before this emit, and its event would arrive before the
            // emit's answer.
            return ipc.invoke('plugin:event|emit', { event: 'e2e-forged', payload: 3 }).then(() => done(seen));
          }).catch((e) => done({ error: e }));
        """
    )
    expect(got == [3], "only the page's own emit arrives", got)


@test
def navigation_away_and_new_windows_are_refused(s):
    own = s.execute("return location.href")
    got = s.execute_async(
        SETTLE_NAVIGATION + """
        const done = arguments[0];
        const opened = window.open('https://example.com/', '_blank');
        const link = (href) => {
          const a = document.createElement('a');
          a.href = href; a.target = '_blank'; a.textContent = 'link';
          document.body.appendChild(a);
          const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
          a.dispatchEvent(click);
          a.remove();
          return click.defaultPrevented;
        };
        // Web, mail and telephone links go to the opener instead of a new window.
        const intercepted = [link('https://example.com/x'), link('mailto:someone@example.com'), link('ftp://example.com/')];
        location.href = 'https://example.com/elsewhere';
        settleNavigation(window.__TAVELIN_IPC__).then(() => done({ opened: opened === null, intercepted }),
                                                      (e) => done({ error: String(e) }));
        """
    )
    expect(got == {"opened": True, "intercepted": [True, True, False]}, "window.open refused, links intercepted", got)
    s.wait_for(PAGE_READY)
    expect(s.execute("return location.href") == own, "the page stays on its own origin", s.execute("return location.href"))


@test
def the_top_frame_never_shows_an_empty_document(s):
    own = s.execute("return location.href")
    for target in ["about:blank", "about:srcdoc"]:
        # The load is either stopped, and this page stays, or replaced by
        # the entry page, which ends this script before it answers.
        try:
            s.execute_async(SETTLE_NAVIGATION + f"""
                const done = arguments[0];
                location.href = {target!r};
                settleNavigation(window.__TAVELIN_IPC__).then(done, done);
                """)
        except WebDriverError:
            pass
        s.wait_for(PAGE_READY)
        got = s.execute("return location.href")
        expect(got == own, f"the page stays on its own origin after navigating to {target}", got)
    # Frames may still start empty.
    got = s.execute_async(
        """
        const done = arguments[0];
        const frame = document.createElement('iframe');
        frame.srcdoc = '<p>inside</p>';
        frame.onload = () => { const ok = frame.contentDocument !== null; frame.remove(); done(ok); };
        document.body.appendChild(frame);
        """
    )
    expect(got is True, "an iframe's srcdoc still loads", got)
    # That frame had the page's origin: the page's calls are refused at once
    # from then on, until the page is loaded again.
    refused = s.invoke("list_workspaces")
    expect(refused["ok"] is False and refused["error"].startswith("The call was not sent: the window holds a frame"),
           "a call after a frame of the page's origin is refused, saying why", refused)
    s.execute("window.__e2eBeforeReload = true; location.reload(); return true")
    s.wait_for("return !window.__e2eBeforeReload && " + PAGE_READY[len("return "):])
    expect(s.invoke("list_workspaces")["ok"], "the reloaded page's calls answer", "refused")


@test
def a_second_launch_hands_its_link_to_the_running_window(s):
    listen_for_links(s)
    link = "tavelin://auth/callback?token=t0k&user=eyJpZCI6MX0="
    second = subprocess.run([PROGRAM["binary"], link], env=PROGRAM["env"], timeout=60,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    expect(second.returncode == 0, "the second launch exits 0", second.returncode)
    s.wait_for("return window.__e2eLinks.length > 0", timeout=20)
    got = s.execute("return window.__e2eLinks")
    expect(got == [[link]], "the running window gets the link as the event payload", got)


def run_program_tests(binary):
    home = tempfile.mkdtemp(prefix="tavelin-e2e-")
    tally = Tally()
    try:
        env = program_env(home)
        PROGRAM.update(binary=binary, env=env)
        with flows.HttpbinServer() as httpbin, assistant_flows.MessagesApiFake(env), \
                Driver(env=env) as driver:
            run = flows.Run(home, httpbin.host)
            with driver.session(binary) as s:
                s.wait_for(PAGE_READY)
                tally.run_all(TESTS, s)
                tally.run_all(flows.FIRST_START, s, run, recover=lambda: to_known_screen(s))
                s.execute("localStorage.setItem('tavelin-e2e', 'kept'); return true")
                # The network process writes local storage to disk a while
                # later; the restart below must find it there.
                until(lambda: local_storage_item(data_dir(home), "tavelin-e2e") == "kept",
                      "local storage is written to disk", timeout=60)
                # Last of all, an edit that the session's end (closing the
                # window) follows at once, before its auto-save is due.
                tally.run("an_edit_just_before_closing", lambda: flows.edit_just_before_closing(s, run))
            data = data_dir(home)

            def data_directory():
                expect(os.path.isfile(os.path.join(data, "tavelin.db")), "tavelin.db in the data directory", os.listdir(data))
                expect(oct(os.stat(data).st_mode & 0o777) == "0o700", "data directory mode 0700", oct(os.stat(data).st_mode))

            tally.run("data_directory", data_directory)
            with driver.session(binary, ["tavelin://start?x=1"]) as s:
                s.wait_for(PAGE_READY)

                def local_storage_and_start_link():
                    got = s.execute("return localStorage.getItem('tavelin-e2e')")
                    expect(got == "kept", "local storage survives a restart", got)
                    got = s.invoke("plugin:deep-link|get_current")
                    expect(got == {"ok": True, "value": ["tavelin://start?x=1"]}, "the start link is current", got)

                tally.run("local_storage_and_start_links", local_storage_and_start_link)
                tally.run_all(flows.AFTER_RESTART, s, run, recover=lambda: to_known_screen(s))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return tally


def run_start_failure_tests(binary):
    """Starts that end before any page is served: the process's own texts and statuses."""
    passed = failed = 0
    home = tempfile.mkdtemp(prefix="tavelin-e2e-")
    try:
        env = program_env(home)
        no_display = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        blocked = dict(env)
        os.makedirs(os.path.join(home, ".local", "share"))
        open(os.path.join(home, ".local", "share", "app.tavelin.desktop"), "w").close()
        cases = [
            ("no_display_is_named", no_display, 101,
             "Tavelin needs a graphical display: no display found (DISPLAY is not set). "
             "Run it on a desktop, or under xvfb-run."),
            ("a_failing_setup_ends_the_process", blocked, 1, "Failed to create app data directory: "),
        ]
        for name, case_env, status, text in cases:
            run = subprocess.run([binary], env=case_env, timeout=60, capture_output=True, text=True)
            if run.returncode == status and text in run.stderr:
                print(f"ok   {name}")
                passed += 1
            else:
                print(f"FAIL {name}: status {run.returncode}, stderr {run.stderr[-300:]!r}")
                failed += 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return passed, failed


def run_without_session_bus(binary):
    """Without a session bus the program runs on its own rather than not at all."""
    home = tempfile.mkdtemp(prefix="tavelin-e2e-")
    tally = Tally()

    def step():
        env = without_session_bus(program_env(home), home)
        with Driver(env=env) as driver, driver.session(binary) as s:
            s.wait_for(PAGE_READY)
            got = s.invoke("plugin:app|name")
            expect(got == {"ok": True, "value": "Tavelin"}, "the bridge answers", got)

    try:
        tally.run("runs_without_a_session_bus", step)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return tally.passed, tally.failed


def main():
    if len(sys.argv) != 2:
        print("usage: smoke_test.py PROGRAM", file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    tally = run_program_tests(binary)
    sync_flows.run_sync_tests(binary, tally)
    viewer_flows.run_viewer_tests(binary, tally)
    for suite in (run_start_failure_tests, run_without_session_bus, run_onboarding_tests,
                  page_process_flows.run_page_process_tests):
        p, f = suite(binary)
        tally.passed, tally.failed = tally.passed + p, tally.failed + f
    print(f"e2e: {tally.passed} passed, {tally.failed} failed")
    return 0 if tally.failed == 0 and tally.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
