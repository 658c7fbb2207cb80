"""What the window does when its page's process dies: the interface comes
back by itself and says what happened, and everything saved is still there.
The web process is killed from outside, twice in a row.

WebDriver ends its session when the page's process dies, so while the
program recovers the checks look from outside: its processes, its standard
error, the screen. A second start then reads back what was saved.
"""

import ctypes
import ctypes.util
import os
import shutil
import signal
import tempfile

from harness import PAGE_READY, Tally, data_dir, expect, local_storage_item
from webdriver import Driver, WebDriverError, program_env
from window import Window, until
import x11

WEB_PROCESS = "WebKitWebProces"  # the name as /proc keeps it, cut to 15 characters
PROGRAM = "tavelin"
# The notice's background, as the shell paints it.
NOTICE_RGB = (0x7F, 0x1D, 0x1D)
COLLECTION = "Kept through a page crash"

_x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XGetImage.restype = ctypes.c_void_p
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
Z_PIXMAP = 2


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def pixels_of(rgb):
    """How many pixels of the screen have exactly the colour `rgb`."""
    display = _x.XOpenDisplay(None)
    try:
        width, height = _x.XDisplayWidth(display, 0), _x.XDisplayHeight(display, 0)
        image = _x.XGetImage(display, _x.XDefaultRootWindow(display), 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
        if not image:
            return 0
        img = ctypes.cast(image, ctypes.POINTER(_XImage)).contents
        raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        _x.XFree(img.data)
        _x.XFree(image)
        if img.bits_per_pixel != 32:
            return 0
        r, g, b = rgb
        # Little-endian BGRX words, counted on word boundaries.
        view = memoryview(raw).cast("I")
        want = (r << 16) | (g << 8) | b
        return sum(1 for word in view if word & 0xFFFFFF == want)
    finally:
        _x.XCloseDisplay(display)


def descendants(pid):
    """Every process below `pid`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        for child, of in parents.items():
            if of == parent:
                found.append(child)
                frontier.append(child)
    return found


def named(pids, name):
    out = []
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip() == name:
                    out.append(p)
        except OSError:
            pass
    return out


def lines_of(path, text):
    with open(path, errors="replace") as f:
        return sum(1 for line in f if text in line)


def run_page_process_tests(binary):
    home = tempfile.mkdtemp(prefix="tavelin-e2e-")
    tally = Tally()
    log = os.path.join(home, "program.log")
    env = program_env(home)

    def a_killed_page_comes_back_twice_with_its_saved_data():
        # The driver, and the program it starts, write their standard error
        # to the log: the only voice the program has once the session ends.
        saved = os.dup(2)
        verbose = os.environ.get("TAVELIN_E2E_VERBOSE")
        with open(log, "w") as f:
            os.dup2(f.fileno(), 2)
        os.environ["TAVELIN_E2E_VERBOSE"] = "1"  # the driver passes its output on
        try:
            driver = Driver(env=env)
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            if verbose is None:
                del os.environ["TAVELIN_E2E_VERBOSE"]
            else:
                os.environ["TAVELIN_E2E_VERBOSE"] = verbose
        with driver:
            s = driver.session(binary)
            s.wait_for(PAGE_READY)
            workspace = s.invoke("list_workspaces")["value"][0]["id"]
            made = s.invoke("create_collection", {"workspaceId": workspace, "name": COLLECTION, "parentId": None})
            expect(made["ok"], "the collection is made", made)
            s.execute("localStorage.setItem('tavelin-e2e-crash', 'kept'); return true")
            until(lambda: local_storage_item(data_dir(home), "tavelin-e2e-crash") == "kept",
                  "local storage is written to disk", timeout=60)
            program = named(descendants(driver.proc.pid), PROGRAM)
            expect(len(program) == 1, "one program under the driver", program)
            expect(pixels_of(NOTICE_RGB) == 0, "no notice before any crash", pixels_of(NOTICE_RGB))
            for round in (1, 2):
                before = named(descendants(program[0]), WEB_PROCESS)
                expect(before, "the program runs a web process", round)
                for pid in before:
                    os.kill(pid, signal.SIGKILL)
                until(lambda: set(named(descendants(program[0]), WEB_PROCESS)) - set(before),
                      f"a new web process shows the page after kill {round}", timeout=60)
                until(lambda: lines_of(log, "Tavelin's page was loaded again") == round,
                      f"the page is loaded again after kill {round}", timeout=60)
                expect(lines_of(log, "Tavelin's page stopped (it crashed); loading the interface again") == round,
                       "each stop is met once", round)
                until(lambda: pixels_of(NOTICE_RGB) > 1000, "the window shows the notice")
                expect(os.path.isdir(f"/proc/{program[0]}"), "the program lives on", round)
            # Closing the window goes through the reloaded page's own close
            # flush; the program then ends as usual.
            expect(x11.ask_to_close("Tavelin") == 1, "one window to close", 0)
            until(lambda: not os.path.isdir(f"/proc/{program[0]}"), "the program ends with its window", timeout=30)
            try:
                s.close()
            except WebDriverError:
                pass  # the session ended with the page's first process
        with Driver(env=env) as driver, driver.session(binary) as s:
            s.wait_for(PAGE_READY)
            w = Window(s)
            w.testid("frame")
            xpath = f"//*[@data-testid='collection-name'][normalize-space() = '{COLLECTION}']"
            until(lambda: len(s.find_all(xpath=xpath)) == 1, "the saved collection is listed once")
            got = s.execute("return localStorage.getItem('tavelin-e2e-crash')")
            expect(got == "kept", "local storage is kept", got)
            expect(not s.find_all(css="[data-testid='page-restarted-notice']"), "a normal start shows no notice", "")

    try:
        tally.run("a_killed_page_comes_back_twice_with_its_saved_data", a_killed_page_comes_back_twice_with_its_saved_data)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return tally.passed, tally.failed
