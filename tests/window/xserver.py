"""A private X server for window-mode runs, with what the tests use to watch
it: xdotool to find and answer windows, xtrace to see the texts the launcher
draws, and xwd to take screenshots."""

import os
import re
import socket
import subprocess
import tempfile
import time

import launchlib  # the tests put tests/launch on the path

# The texts of one PolyText8 or ImageText8 request, as xtrace prints them.
DRAWN = re.compile(r"(?:PolyText8|ImageText8) .*?(?:texts=\{delta=\d+ s='(.*?)'\}|string='(.*?)')")


class XServer:
    """Xvfb on a free display."""

    def __init__(self, screen="800x600x24"):
        self.proc, self.number = launchlib.start_x_server(screen)
        self.name = f":{self.number}"

    def close(self):
        launchlib.stop_x_server(self.proc)

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env={"DISPLAY": self.name, "PATH": "/usr/bin:/bin"},
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return done.stdout.split()

    def windows(self, instance, by="--classname"):
        """Viewable windows whose WM_CLASS instance is instance ("Error_popup"),
        or by="--name", whose title is."""
        return self.xdotool("search", "--onlyvisible", by, f"^{instance}$")

    def wait_for_window(self, instance, other_than=(), timeout=60, by="--classname"):
        """A viewable window of that instance (or title) not in other_than, or
        None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for w in self.windows(instance, by):
                if w not in other_than:
                    return w
            time.sleep(0.05)
        return None

    def press_return(self, window):
        """Return in the window: the default (OK) button of a message box."""
        self.xdotool("windowfocus", "--sync", window, "key", "Return")

    def screenshot(self, path, window=None):
        """The window (or the whole screen) as a PNG file."""
        which = ["-id", window] if window else ["-root"]
        xwd = subprocess.run(["xwd", *which, "-silent", "-display", self.name],
                             stdout=subprocess.PIPE, check=True)
        subprocess.run(["convert", "xwd:-", path], input=xwd.stdout, check=True)


def accepts(path):
    """A server listens on the Unix socket at path."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


class Trace:
    """An xtrace proxy in front of server: clients that connect to its display
    have their requests logged, among them the texts they draw."""

    def __init__(self, server):
        # Far above the numbers Xvfb picks, and unique while the server runs.
        number = server.number + 1000
        self.name = f":{number}"
        self.socket = f"/tmp/.X11-unix/X{number}"
        if os.path.exists(self.socket) and not accepts(self.socket):
            os.unlink(self.socket)  # left by an earlier proxy that was ended
        self.log = tempfile.NamedTemporaryFile(prefix="xtrace.", suffix=".log", delete=False).name
        self.proc = subprocess.Popen(
            ["xtrace", "-n", "-k", "-d", server.name, "-D", self.name, "-o", self.log],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while not accepts(self.socket) and time.monotonic() < end:
            time.sleep(0.01)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        for path in (self.socket, self.log):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass

    def destroyed(self, window):
        """The window (an id as xdotool gives it) was destroyed."""
        with open(self.log, errors="replace") as f:
            return f"DestroyWindow window=0x{int(window):08x}" in f.read()

    def drawn(self):
        """Every text drawn so far, in order, with repeated redraws merged."""
        with open(self.log, errors="replace") as f:
            texts = [a or b for a, b in DRAWN.findall(f.read())]
        return [t for i, t in enumerate(texts) if i == 0 or texts[i - 1] != t]
