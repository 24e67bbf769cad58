"""An X11 window manager as a player's desktop: xfwm4 (Xfce, without its compositor) or mutter in its X11
mode (GNOME on Xorg), on a display of Xvfb's, each on a D-Bus session of its own.

Input through xdotool (XTEST, as real as the server's own devices), windows from the window manager's own
properties (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW, _NET_FRAME_EXTENTS, _NET_WM_ALLOWED_ACTIONS)
and xwininfo, the compositor's requests as a task bar makes them (wmctrl: _NET_ACTIVE_WINDOW and
_NET_CLOSE_WINDOW). The game's own pixels are read off its window (X's GetImage on the window itself,
xpixels.py), not off the screen: mutter composites through Mesa's software renderer on
Xvfb, and on a loaded machine it has been seen to leave a new window black on the screen for minutes while
the window itself held its whole picture.
"""

import os
import re
import subprocess
import time

from backend import Backend, Failure, Skip, Window, command_missing, wait_until
from backends.xpixels import XPixels
from scenario import NAME

SCREEN = (1024, 768)
DESKTOPS = {
    # window manager: its command, and the session's names as the desktop's login sets them.
    "xfwm4": (["xfwm4", "--compositor=off"], {"XDG_CURRENT_DESKTOP": "XFCE", "XDG_SESSION_DESKTOP": "xfce",
                                              "DESKTOP_SESSION": "xfce"}),
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"],
               {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome-xorg", "DESKTOP_SESSION": "gnome-xorg"}),
}
ACTIONS = {"CLOSE": "close", "MINIMIZE": "minimize", "MAXIMIZE_HORZ": "maximize", "MAXIMIZE_VERT": "maximize",
           "RESIZE": "resize", "MOVE": "move"}


class X11WindowManager(Backend):
    # What the scenario holds these window managers to, beyond what it reports (backend.py).
    promises = frozenset({"centred", "fixed-size", "task-bar"})
    # An X11 drag over the game's own window is the game's own to decide: the release needs no pause.
    drop_pause = 0

    def __init__(self, wm, user=None):
        super().__init__(user)
        self.name = wm
        self.wm = wm
        self.processes = []
        self.env = {}
        self.x = None

    def start(self, work):
        command, names = DESKTOPS[self.wm]
        missing = command_missing("Xvfb", "xdotool", command[0], "wmctrl", "xprop", "xwininfo", "dbus-run-session")
        if missing:
            raise Skip(f"{missing} is not installed")
        if self.wm == "mutter" and "--x11" not in subprocess.run(["mutter", "--help"], capture_output=True, text=True).stdout:
            raise Skip("this mutter has no X11 mode")
        home, runtime = self.make_session_folders(work)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            # No accessibility bus is started.
            "NO_AT_BRIDGE": "1",
        }
        self.names = names
        # Xvfb takes the first number that is free (-displayfd), or ORBENZA_XVFB_DISPLAY's.
        options = ["-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"]
        log = open(work / "xvfb.log", "wb")
        fixed = os.environ.get("ORBENZA_XVFB_DISPLAY")
        if fixed:
            xvfb = subprocess.Popen(self.run_as() + ["Xvfb", f":{fixed}", *options], env=self.env, stderr=log)
            number = fixed
        else:
            read, write = os.pipe()
            xvfb = subprocess.Popen(self.run_as() + ["Xvfb", "-displayfd", str(write), *options], env=self.env,
                                    stderr=log, pass_fds=(write,))
            os.close(write)
            with os.fdopen(read) as answer:
                number = answer.readline().strip()
        self.processes.append(xvfb)
        if not number or xvfb.poll() is not None:
            raise Failure(f"Xvfb did not start: {(work / 'xvfb.log').read_text(errors='replace')}")
        self.env["DISPLAY"] = f":{number}"
        wait_until(20, "Xvfb to answer", lambda: self.run(["xprop", "-root"], self.env).returncode == 0)
        wm_log = open(work / "wm.log", "wb")
        self.processes.append(subprocess.Popen(self.run_as() + ["dbus-run-session", "--", *command], env=self.env,
                                               stdout=wm_log, stderr=wm_log))
        wait_until(20, f"{self.wm} to manage the screen",
                   lambda: b"window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env).stdout)
        # The letters of the name the scenario types that the map lacks (a Latin-1 letter's keysym is its code
        # point) on keys of their own, before the game starts.
        if not self.pixels().add_keysyms(sorted({ord(c) for c in NAME if 0x80 <= ord(c) < 0x100})):
            raise Failure(f"the keyboard map has too few free key codes for the letters of '{NAME}'")

    def stop(self):
        if self.x is not None:
            self.x.close()
            self.x = None
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
            process.wait()
        self.processes = []

    def describe(self):
        version = self.run([self.wm, "--version"], self.env).stdout.decode(errors="replace")
        found = re.search(r"(\d+\.\d+(\.\d+)?)", version)
        return f"{self.wm} {found.group(1) if found else '?'} on Xvfb {self.env.get('DISPLAY', '')}"

    def session_env(self):
        return dict(self.env, XDG_SESSION_TYPE="x11", **self.names)

    # --- X tools.
    def tool(self, *argv):
        # xdotool types its text in the locale's encoding: C.UTF-8 is on every Debian system.
        done = self.run(argv, dict(self.env, LC_ALL="C.UTF-8"), timeout=20)
        if done.returncode != 0:
            raise Failure(f"{' '.join(argv)}: {done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode(errors="replace")

    def root_property(self, name):
        return self.tool("xprop", "-root", name)

    def work_area(self):
        found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.root_property("_NET_WORKAREA"))
        return tuple(int(v) for v in found.groups()) if found else (0, 0) + SCREEN

    def windows(self):
        # xfwm4 sets the stacking order's list once the stack first changes; till then the one window is in
        # the plain list.
        stacking = re.findall(r"0x[0-9a-f]+", self.root_property("_NET_CLIENT_LIST_STACKING").split("#")[-1]) or \
            re.findall(r"0x[0-9a-f]+", self.root_property("_NET_CLIENT_LIST").split("#")[-1])
        active = re.findall(r"0x[0-9a-f]+", self.root_property("_NET_ACTIVE_WINDOW").split("#")[-1])
        active = int(active[0], 16) if active else None
        focus = self.run(["xdotool", "getwindowfocus"], self.env).stdout.decode().strip()
        found = []
        for n, window in enumerate(int(w, 16) for w in stacking):
            props = self.run(["xprop", "-id", str(window), "WM_CLASS", "_NET_WM_NAME", "_NET_FRAME_EXTENTS",
                              "_NET_WM_ALLOWED_ACTIONS"], self.env).stdout.decode(errors="replace")
            if '"orbenza"' not in props.split("WM_CLASS", 1)[-1].split("\n", 1)[0]:
                continue  # the window manager's own windows, or a window gone meanwhile
            title = re.search(r'^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$', props, re.M)
            info = self.run(["xwininfo", "-id", str(window)], self.env).stdout.decode(errors="replace")
            if "IsViewable" not in info:
                continue
            value = {k: int(re.search(rf"{k}: *(-?\d+)", info).group(1))
                     for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
            client = (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"])
            extents = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
            left, right, top, bottom = (int(v) for v in extents.groups()) if extents else (0, 0, 0, 0)
            actions = frozenset(ACTIONS[a] for a in re.findall(r"_NET_WM_ACTION_(\w+)", props) if a in ACTIONS)
            found.append(Window(
                title=title.group(1) if title else "",
                frame=(client[0] - left, client[1] - top, client[2] + left + right, client[3] + top + bottom),
                client=client,
                focused=window == active and focus == str(window),
                stacking=n,
                decoration="server" if extents and (left or top) else "none",
                actions=actions,
                id=window,
                platform="x11",
            ))
        return found

    def request_close(self, w):
        self.tool("wmctrl", "-i", "-c", str(w.id))

    def activate(self, w):
        self.tool("wmctrl", "-i", "-a", str(w.id))

    @property
    def drag_tolerance(self):
        # mutter blends through Mesa's software renderer, one off here and there.
        return 1 if self.wm == "mutter" else 0

    def drag_backdrop(self):
        # Without a compositing manager Qt shows the dragged picture in a window of its own, over white.
        return (255, 255, 255) if self.wm == "xfwm4" else None

    # --- Pictures: the screen from the root window, the game's window from its own pixels.
    def pixels(self):
        if self.x is None:
            self.x = XPixels(self.env["DISPLAY"])
        return self.x

    def screenshot(self):
        return self.pixels().get_image(0, 0, *SCREEN)

    def region(self, x, y, w, h):
        return self.pixels().get_image(x, y, w, h)

    def window_picture(self, w):
        return self.pixels().get_image(0, 0, w.client[2], w.client[3], drawable=w.id)

    # --- Input.
    def pointer_move(self, x, y):
        self.tool("xdotool", "mousemove", str(x), str(y))

    def pointer_button(self, pressed, button=1):
        self.tool("xdotool", "mousedown" if pressed else "mouseup", str(button))

    def key(self, name):
        self.tool("xdotool", "key", "--clearmodifiers", name)

    def type_text(self, text):
        self.tool("xdotool", "type", "--delay", "20", text)


def make(options):
    return X11WindowManager(options.wm, user=options.user)
