#!/usr/bin/env python3
"""The viewer's window measured from outside, on a private Xvfb server.

Method: this script is an X client of its own. It watches the root window
for the viewer's window to be mapped, then follows what the X server draws
into that window with the DAMAGE extension; keys are sent with the XTEST
extension, as a keyboard would send them.

- Launch to first picture: from just before the viewer is started to the
  first damage of its window after which the window holds a picture (any
  pixel not black, read back with XGetImage); the median of 9 launches.
- Key to picture: from just before a Right key press is sent to the first
  damage of the window that follows it, i.e. the server has the new frame;
  the next key is sent once the window has been quiet for 60 ms.

Both are medians. Usable alone:
    window_latency.py DUOVIEW FIGURE [RUNS] [NAME=VALUE ...]
prints the two figures for that viewer binary and environment.
"""
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

_x11 = _xtst = _xdamage = None


def _libraries():
    global _x11, _xtst, _xdamage
    if _x11 is None:
        _x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        _xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        _xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
        _x11.XOpenDisplay.restype = ctypes.c_void_p
        _x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _x11.XDefaultRootWindow.restype = ctypes.c_ulong
        _x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        _x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        _x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        _x11.XPending.argtypes = [ctypes.c_void_p]
        _x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        _x11.XFlush.argtypes = [ctypes.c_void_p]
        _x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        _x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _x11.XStringToKeysym.restype = ctypes.c_ulong
        _x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        _x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        _x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        _x11.XGetImage.restype = ctypes.c_void_p
        _x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        _x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        _x11.XFree.argtypes = [ctypes.c_void_p]
        _xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        _xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(ctypes.c_int)]
        _xdamage.XDamageCreate.restype = ctypes.c_ulong
        _xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        # A window can go before we ask about it (SDL maps and destroys a
        # probe window of its own): such errors are answers, not failures.
        _x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        _x11.XSetErrorHandler(_ignore_errors)


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER(lambda display, error: 0)


MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
DAMAGE_REPORT_RAW_RECTANGLES = 0
Z_PIXMAP = 2
ALL_PLANES = (1 << 64) - 1


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("rest", ctypes.c_byte * 128)]


class _Server:
    """An Xvfb of our own on a free display, optionally pinned to a core."""

    def __init__(self, core=None):
        read_end, write_end = os.pipe()
        command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"]
        if core is not None:
            command = ["taskset", "-c", str(core)] + command
        self.process = subprocess.Popen(command, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


class _Client:
    def __init__(self, display):
        _libraries()
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display)
        base = ctypes.c_int()
        error = ctypes.c_int()
        if not _xdamage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("no DAMAGE extension")
        self.damage_notify = base.value
        self.fd = _x11.XConnectionNumber(self.dpy)
        self.event = (ctypes.c_long * 24)()
        root = _x11.XDefaultRootWindow(self.dpy)
        _x11.XSelectInput(self.dpy, root, SUBSTRUCTURE_NOTIFY_MASK)
        _x11.XSync(self.dpy, 0)

    def next_event(self, deadline):
        """(type, arrival time, event words) or None at the deadline."""
        while not _x11.XPending(self.dpy):
            left = deadline - time.perf_counter()
            if left <= 0:
                return None
            select.select([self.fd], [], [], left)
        _x11.XNextEvent(self.dpy, self.event)
        now = time.perf_counter()
        return ctypes.cast(self.event, ctypes.POINTER(ctypes.c_int))[0], now, self.event

    def size(self, window):
        attributes = _Attributes()
        if not _x11.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return 0, 0
        return attributes.width, attributes.height

    def shows_picture(self, window):
        attributes = _Attributes()
        if not _x11.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return False
        address = _x11.XGetImage(self.dpy, window, 0, 0, attributes.width, attributes.height, ALL_PLANES, Z_PIXMAP)
        if not address:
            return False
        image = _Image.from_address(address)
        size = image.bytes_per_line * image.height
        pixels = ctypes.string_at(image.data, size)
        _x11.XFree(image.data)
        _x11.XFree(address)
        # 32-bit pixels: any colour byte not 0 (the padding byte stays 0 here).
        return pixels.count(0) != size

    def press(self, key_name):
        code = _x11.XKeysymToKeycode(self.dpy, _x11.XStringToKeysym(key_name.encode()))
        _xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        _xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        _x11.XFlush(self.dpy)

    def close(self):
        _x11.XCloseDisplay(self.dpy)


def _launch(client, command, env):
    """Starts the viewer; (process, its window, ms to its first picture)."""
    started = time.perf_counter()
    viewer = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    deadline = started + 20
    window = None
    while True:
        event = client.next_event(deadline)
        if event is None:
            viewer.kill()
            viewer.wait()
            raise RuntimeError("no picture appeared")
        if event[0] == MAP_NOTIFY:
            mapped = ctypes.cast(event[2], ctypes.POINTER(ctypes.c_ulong))[5]
            # The viewer's window holds at least one 640 x 480 picture; SDL
            # may replace a window by a new one.
            if client.size(mapped)[0] < 640:
                continue
            window = mapped
            _xdamage.XDamageCreate(client.dpy, window, DAMAGE_REPORT_RAW_RECTANGLES)
            _x11.XSync(client.dpy, 0)
            # Drawn before the damage object existed: the time it was seen.
            if client.shows_picture(window):
                return viewer, window, (time.perf_counter() - started) * 1000.0
        elif event[0] == client.damage_notify and window is not None and client.shows_picture(window):
            return viewer, window, (event[1] - started) * 1000.0


def _quiet(client, seconds):
    until = time.perf_counter() + seconds
    while client.next_event(until) is not None:
        until = time.perf_counter() + seconds


def measure(duoview, figure, runs=30, env=None, core=None, launches=9):
    """(median launch to first picture, median key to picture), in ms."""
    server = _Server(None if core is None else core + 1)
    try:
        client = _Client(server.display)
        child_env = dict(env if env is not None else os.environ, DISPLAY=server.display, DUOVIEWDISPLAY="window")
        for name in ("DUOVIEWKEYS", "DUOVIEWSNAPSHOTS", "WAYLAND_DISPLAY"):
            child_env.pop(name, None)
        command = [duoview, figure] if core is None else ["taskset", "-c", str(core), duoview, figure]
        launch_ms = []
        samples = []
        for launch in range(launches):
            viewer, window, ms = _launch(client, command, child_env)
            launch_ms.append(ms)
            try:
                _x11.XSetInputFocus(client.dpy, window, 2, 0)
                for _ in range(runs if launch == launches - 1 else 0):
                    _quiet(client, 0.06)
                    sent = time.perf_counter()
                    client.press("Right")
                    while True:
                        event = client.next_event(sent + 5)
                        if event is None:
                            raise RuntimeError("no picture after a key")
                        if event[0] == client.damage_notify:
                            samples.append((event[1] - sent) * 1000.0)
                            break
                _quiet(client, 0.02)
                client.press("q")
                viewer.wait(timeout=10)
            finally:
                if viewer.poll() is None:
                    viewer.kill()
                    viewer.wait()
            _quiet(client, 0.05)
        client.close()
        return statistics.median(launch_ms), statistics.median(samples)
    finally:
        server.close()


def available():
    """Why the window figures cannot be measured here, or None."""
    if shutil.which("Xvfb") is None:
        return "Xvfb is not installed"
    for name in ("X11", "Xtst", "Xdamage"):
        if ctypes.util.find_library(name) is None:
            return "lib" + name + " is not installed"
    return None


if __name__ == "__main__":
    binary, figure_path = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    extra = dict(item.split("=", 1) for item in sys.argv[4:])
    launch, key = measure(binary, figure_path, count, dict(os.environ, **extra), core=2)
    print(f"launch to first picture {launch:.1f} ms, key to picture {key:.2f} ms (medians of 9 and {count})")
