"""The response viewer under repeated use in the real window: large JSON
answers sent again and again in one tab, two tabs holding large answers
switched back and forth, the window resized, Raw and Body toggled and the
theme changed. After every step the page must hold no more rows than a
screenful (plus the few drawn beyond each edge), the response panel must
stay inside its pane, and the page must answer a script call within
ANSWER_WITHIN seconds, so a window frozen by a list that mounted every row
fails here rather than in a user's hands.

Runs in a program start of its own, on a fresh HOME, beside the loopback
server that serves the answers.
"""

import os
import shutil
import socket
import tempfile
import time
import urllib.error

from flows import add_request, collection_row, rename_new, request_row
from harness import PAGE_READY, ServerProcess, expect
from webdriver import Driver, program_env
from window import Window, literal

# A busy machine may take a moment to answer; a page whose main thread
# is stuck laying out tens of thousands of rows takes minutes.
ANSWER_WITHIN = 15
# How long a send may take to show its tree, on a slow machine (the 50 MB
# answer is the long one). Not a figure: only the end of the wait.
SHOWN_WITHIN = 240

MB = 1_000_000
# The sizes sent, each three times in one tab.
SIZES = [1 * MB, 20 * MB, 50 * MB]
SENDS = 3
FIRST = "Large answer"
SECOND = "Second answer"

# Rows of the body views and the extent of the panel against its pane. A
# row is 18 px; the lists draw two rows beyond each edge and part of one
# more, so a screenful is the window's height in rows and a few more.
MEASURE = """
const panel = document.querySelector('[data-testid=response-panel]');
// The pane is the first box around the panel that clips what overflows it.
let pane = panel && panel.parentElement;
while (pane && getComputedStyle(pane).overflowY === 'visible') pane = pane.parentElement;
return {
  rows: document.querySelectorAll('[data-tree-line], [data-row]').length,
  limit: Math.ceil(innerHeight / 18) + 6,
  panel: panel ? Math.round(panel.getBoundingClientRect().height) : null,
  pane: pane ? pane.clientHeight : null,
  tree: !!document.querySelector('[data-testid=json-tree] [data-tree-line]'),
  text: !!document.querySelector('[data-testid=body-text] [data-row]'),
  raw: !!document.querySelector('[data-testid=raw-text] [data-row]'),
  working: !!document.querySelector('[data-testid=body-working]'),
  failure: (document.querySelector('[data-testid=rows-failure], [data-testid=body-failure], [data-testid=response-error]') || {}).textContent || null,
};
"""

# Two frames after a change: a list that measures its view on mounting,
# or after its layout arrives, has then drawn what it will draw.
AFTER_FRAMES = "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"


class Frozen(AssertionError):
    pass


class LoopbackServer(ServerProcess):
    def __init__(self):
        super().__init__("loopback_server.py", "loopback server")


def answered(s, script, *args, asynchronous=False):
    """Runs `script` in the page; a page that does not answer within
    ANSWER_WITHIN seconds fails the flow as frozen."""
    kind = "async" if asynchronous else "sync"
    try:
        return s.driver._request("POST", f"/session/{s.id}/execute/{kind}", {"script": script, "args": list(args)},
                                 timeout=ANSWER_WITHIN + 5)
    except (TimeoutError, socket.timeout, urllib.error.URLError) as e:
        raise Frozen(f"the page did not answer a script call within {ANSWER_WITHIN} s ({e})") from None
    except Exception as e:
        if "timeout" in str(e).lower():
            raise Frozen(f"the page did not answer a script call within {ANSWER_WITHIN} s ({e})") from None
        raise


def bounded(s, step, shows="tree"):
    """After `step`: two frames on, the page holds at most a screenful of
    rows, the panel fits its pane, and the page answers."""
    try:
        answered(s, AFTER_FRAMES, asynchronous=True)
        got = answered(s, MEASURE)
    except Frozen as e:
        raise Frozen(f"{step}: {e}") from None
    expect(got["failure"] is None, f"{step}: the body shows without a failure", got)
    expect(got[shows], f"{step}: the {shows} rows are shown", got)
    expect(got["rows"] <= got["limit"], f"{step}: at most a screenful of rows in the page", got)
    expect(got["panel"] is not None and got["panel"] <= got["pane"] + 1, f"{step}: the response panel fits its pane", got)
    return got


def until_shown(s, step, ready, *args):
    """Polls the page until `ready` (a script) answers true; each poll must be answered."""
    deadline = time.monotonic() + SHOWN_WITHIN
    while True:
        try:
            if answered(s, ready, *args):
                return
        except Frozen as e:
            raise Frozen(f"{step}: {e}") from None
        if time.monotonic() > deadline:
            raise AssertionError(f"{step}: not shown within {SHOWN_WITHIN} s; the page holds {answered(s, MEASURE)!r}")
        time.sleep(0.1)


# The status row of the answer shown before a send is marked; the new
# answer's row is a new element (the loading view replaces the panel).
MARK_SHOWN = "const r = document.querySelector('[data-testid=status-row]'); if (r) r.dataset.e2eBefore = ''; return true"
NEW_ANSWER = """
const r = document.querySelector('[data-testid=status-row]');
return !!r && r.dataset.e2eBefore === undefined &&
  (!!document.querySelector(arguments[0]) ||
   !!document.querySelector('[data-testid=rows-failure], [data-testid=body-failure], [data-testid=response-error]'));
"""
SHOWS = {"tree": "[data-testid=json-tree] [data-tree-line]", "text": "[data-testid=body-text] [data-row]",
         "raw": "[data-testid=raw-text] [data-row]"}


def set_url(w, url):
    field = w.placeholder("Enter request URL...")
    field.click()
    w.s.press("Control", "a")
    field.type(url)
    w.until(lambda: field.prop("value") == url, "the URL field holds the new address")


def shown_and_bounded(s, step, shows="tree"):
    """Once the rows of `shows` are drawn (a tab switch or a new width lays
    the body out again first), the page holds at most a screenful of them."""
    until_shown(s, step, "return !!document.querySelector(arguments[0])", SHOWS[shows])
    return bounded(s, step, shows)


def send_and_check(w, step, shows="tree"):
    s = w.s
    answered(s, MARK_SHOWN)
    w.button("Send", within="request-editor").click()
    until_shown(s, step, NEW_ANSWER, SHOWS[shows])
    return bounded(s, step, shows)


def switch_to(w, name):
    tab = w.s.wait_element(xpath=f"//*[@data-tab-id][.//*[normalize-space() = {literal(name)}]]")
    tab.click()
    until_shown(w.s, f"the tab {name!r} is shown",
                f"return !!document.querySelector('[data-tab-id][data-active=true]') && "
                f"document.querySelector('[data-tab-id][data-active=true]').textContent.includes({literal(name)!s})")


def open_response_tab(w, name):
    w.role("tab", name, within="response-panel", prefix=True).click()


FLOWS = []


def flow(fn):
    FLOWS.append(fn)
    return fn


class Run:
    def __init__(self, base):
        self.base = base
        self.collection = None


@flow
def a_collection_with_two_requests(s, run):
    w = Window(s)
    w.testid("frame")
    # An empty workspace greets a newcomer first.
    w.testid("onboarding-dialog")
    w.button("Close", within="onboarding-dialog").click()
    w.until(lambda: not w.testids("onboarding-dialog"), "the first-run dialog closes")
    w.button("Create Collection").click()
    rename_new(w, "collection-name", "Viewer")
    run.collection = collection_row(w, "Viewer").attribute("data-collection-id")
    for name in (FIRST, SECOND):
        add_request(w, run.collection)
        rename_new(w, "request-name", name)
        request_row(w, name).click()
        w.testid("request-editor")


@flow
def large_answers_sent_again_and_again_in_one_tab(s, run):
    w = Window(s)
    switch_to(w, FIRST)
    for size in SIZES:
        set_url(w, f"{run.base}/json?size={size}")
        for i in range(SENDS):
            send_and_check(w, f"send {i + 1} of {size // MB} MB")


@flow
def two_tabs_with_large_answers_switched_back_and_forth(s, run):
    w = Window(s)
    switch_to(w, SECOND)
    set_url(w, f"{run.base}/json?size={20 * MB}")
    send_and_check(w, "the second tab's 20 MB answer")
    switch_back_and_forth(w)
    # A large text answer (not JSON) in the second tab: its rows are wrapped lines.
    set_url(w, f"{run.base}/large?size={8 * 1024 * 1024}&line=100")
    for i in range(2):
        send_and_check(w, f"send {i + 1} of the second tab's 8 MiB text", shows="text")
    switch_back_and_forth(w, second="text")


def switch_back_and_forth(w, second="tree"):
    for i in range(3):
        for name, shows in ((FIRST, "tree"), (SECOND, second)):
            switch_to(w, name)
            shown_and_bounded(w.s, f"switch {i + 1} to {name}", shows)


@flow
def the_window_resized_around_a_large_answer(s, run):
    w = Window(s)
    switch_to(w, FIRST)
    shown_and_bounded(s, "back in the first tab")
    rect = s._get("/window/rect")
    try:
        for width, height in [(900, 600), (1600, 1100), (1000, 700), (rect["width"], rect["height"])]:
            before = answered(s, "return innerHeight")
            s._post("/window/rect", {"width": width, "height": height})
            now = s._get("/window/rect")
            expect((now["width"], now["height"]) == (width, height), f"the window is {width}x{height}", now)
            w.until(lambda: answered(s, "return innerHeight") != before, f"the page follows the window to {width}x{height}")
            shown_and_bounded(s, f"resized to {width}x{height}")
    finally:
        s._post("/window/rect", {"width": rect["width"], "height": rect["height"]})


@flow
def raw_and_body_toggled_and_the_theme_changed(s, run):
    w = Window(s)
    for i in range(3):
        open_response_tab(w, "Raw")
        shown_and_bounded(s, f"Raw {i + 1}", "raw")
        open_response_tab(w, "Body")
        shown_and_bounded(s, f"Body {i + 1}")
    for i in range(2):
        w.testid("theme-toggle").click()
        shown_and_bounded(s, f"theme change {i + 1}")


def run_viewer_tests(binary, tally):
    """Runs FLOWS in order in one program start; results go to `tally`.
    After a flow that found the page frozen the rest cannot run."""
    home = tempfile.mkdtemp(prefix="tavelin-e2e-viewer-")
    try:
        env = program_env(home)
        with LoopbackServer() as server, Driver(env=env) as driver:
            with driver.session(binary) as s:
                s.wait_for(PAGE_READY)
                s._post("/timeouts", {"script": ANSWER_WITHIN * 1000})
                run = Run(server.origin)
                frozen = []

                def guarded(fn):
                    def step():
                        if frozen:
                            raise AssertionError(f"not run: {frozen[0]} left the page frozen")
                        try:
                            fn(s, run)
                        except Frozen:
                            frozen.append(fn.__name__)
                            raise
                    return step

                for fn in FLOWS:
                    tally.run(fn.__name__, guarded(fn))
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    import sys
    from harness import Tally
    t = Tally()
    run_viewer_tests(os.path.abspath(sys.argv[1]), t)
    print(f"viewer: {t.passed} passed, {t.failed} failed")
    sys.exit(0 if t.failed == 0 else 1)
