"""Sends an X window a client message, as another program on the desktop would.

Usage: window_message.py WINDOW_ID KIND   (DISPLAY names the X server)
KIND:
  close           asks the window to close, as a window manager's close button does
                  (WM_PROTOCOLS, WM_DELETE_WINDOW)
  drag-from-gone  a drag moving over the window (XdndPosition) whose source window has gone:
                  the window's answer goes to a window that no longer exists
"""
import ctypes
import ctypes.util
import sys


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33


def load_x11():
    name = ctypes.util.find_library("X11")
    if name is None:
        return None
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def close_message(x11, display, data):
    data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    data[1] = 0  # CurrentTime
    return x11.XInternAtom(display, b"WM_PROTOCOLS", 0)


def drag_from_gone_message(x11, display, data):
    # A window of this client's, destroyed: its id names no window any more.
    source = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    x11.XDestroyWindow(display, source)
    x11.XSync(display, 0)
    data[0] = source
    data[1] = 0
    data[2] = (100 << 16) | 100  # the pointer on the screen, x and y
    data[3] = 0  # CurrentTime
    data[4] = x11.XInternAtom(display, b"XdndActionCopy", 0)
    return x11.XInternAtom(display, b"XdndPosition", 0)


MESSAGES = {"close": close_message, "drag-from-gone": drag_from_gone_message}


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[2] not in MESSAGES:
        print(__doc__, file=sys.stderr)
        return 64
    window = int(sys.argv[1], 0)
    x11 = load_x11()
    if x11 is None:
        print("libX11 not found", file=sys.stderr)
        return 1
    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 1
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.format = 32
    event.xclient.message_type = MESSAGES[sys.argv[2]](x11, display, event.xclient.data)
    if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
        return 1
    # Delivered before this returns, so before any key typed afterwards.
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
