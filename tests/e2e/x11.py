"""Closing a window as a window manager would: the WM_DELETE_WINDOW message
that a click on its close button sends. Plain libX11 through ctypes, on the
display that xvfb-run gives the run."""

import ctypes
import ctypes.util

_x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                          ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
_x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _windows_named(display, window, title, found):
    name = ctypes.c_char_p()
    if _x.XFetchName(display, window, ctypes.byref(name)) and name.value is not None:
        if name.value.decode("utf-8", "replace") == title:
            found.append(window)
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if _x.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
        for i in range(count.value):
            _windows_named(display, children[i], title, found)
        if children:
            _x.XFree(children)


_display = None


def _connection():
    """One connection for the whole run: a poll opening one every tenth of a
    second was now and then refused by a busy server."""
    global _display
    if not _display:
        _display = _x.XOpenDisplay(None)
        if not _display:
            raise RuntimeError("no X display")
    return _display


def _on_windows_titled(title, act):
    """Answers `act(display, windows)` for the windows carrying `title`."""
    display = _connection()
    found = []
    _windows_named(display, _x.XDefaultRootWindow(display), title, found)
    return act(display, found)


def windows_titled(title):
    """How many top-level windows carry `title`."""
    return _on_windows_titled(title, lambda display, found: len(found))


def ask_to_close(title):
    """Sends WM_DELETE_WINDOW to every window titled `title`; returns how many got it."""

    def send(display, found):
        protocols = _x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = _x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        for window in found:
            event = _Event()
            event.xclient.type = CLIENT_MESSAGE
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.l[0] = delete
            event.xclient.l[1] = 0  # CurrentTime
            _x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        _x.XFlush(display)
        return len(found)

    return _on_windows_titled(title, send)
