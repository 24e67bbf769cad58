# SPDX-License-Identifier: MIT
"""kde: KWin, KDE Plasma's compositor, as a player's Wayland desktop, with Xwayland beside it.

KWin 5 runs on its virtual backend (kwin_wayland --virtual: one 1280 x 800 output in memory, drawn with
Mesa's software OpenGL), and its pictures come from its own screenshot service (org.kde.KWin.ScreenShot2,
CaptureWorkspace into a pipe). KWin 6's virtual backend draws with QPainter where there is no render node,
and then offers no screenshot service: there KWin runs on its X11 backend in a window of its own on Xvfb,
and the pictures are Xvfb's screen, which Xvfb keeps in a file (-fbdir) in XWD's format.

Input is KWin's fake-input protocol (org_kde_kwin_fake_input), which KWin opens to every client of its
session with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1: a small client of our own (kde_fake_input.c) moves the
pointer, presses its buttons and types through it. Window facts come from KWin scripts loaded over D-Bus
(org.kde.kwin.Scripting), whose print() reaches KWin's log.

KWin speaks D-Bus on the session bus of its own dbus-run-session, which takes only its own user: a small
agent (kde_agent.py), run under run_as(), makes the D-Bus calls as the session's user.

The installed kwin_wayland carries a file capability (cap_sys_resource or cap_sys_nice) that a container may
not grant ("Operation not permitted"); a copy of it carries none and runs the same.
"""

import json
import math
import os
import pathlib
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time

from PIL import Image

from backend import Backend, Failure, Skip, Window, command_missing, wait_until

SCREEN = (1280, 800)
APP_ID = "io.github.orbenza.Orbenza"
# evdev's codes of the pointer's buttons: left, middle, right.
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}
# KWin's levels of focus-stealing prevention (kwinrc, [Windows] FocusStealingPreventionLevel).
FOCUS_STEALING_PREVENTION = {"low": 1, "extreme": 4}
# How long a picture of KWin 6's screen waits after the windows changed (a window shown, moved, focused).
SETTLE = 0.3
MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}

# The facts of every window and the work area, one JSON line in KWin's log after MARKER. Written for both
# KWin 5 (workspace.clientList, activeClient, each window's own stackingOrder) and KWin 6
# (workspace.stackingOrder, bottom to top, and activeWindow).
FACTS_SCRIPT = """
var rect = function (r) { return r ? [r.x, r.y, r.width, r.height] : null; };
var all = workspace.stackingOrder || workspace.clientList();
var active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
var out = [];
for (var i = 0; i < all.length; ++i) {
    var w = all[i];
    if (!w || w.deleted || !w.managed) continue;
    out.push({id: String(w.internalId), kind: String(w), title: w.caption, pid: w.pid,
              app: String(w.desktopFileName || ""), cls: String(w.resourceClass || ""),
              frame: rect(w.frameGeometry), buffer: rect(w.bufferGeometry), client: rect(w.clientGeometry),
              minSize: rect(w.minSize), maxSize: rect(w.maxSize),
              order: i, stacking: w.stackingOrder, active: active === w || !!w.active,
              noBorder: !!w.noBorder, minimized: !!w.minimized, attention: !!w.demandsAttention,
              close: !!w.closeable, minimize: !!w.minimizable, maximize: !!w.maximizable,
              resize: !!w.resizeable, move: !!w.moveable, modal: !!w.modal, transient: !!w.transient});
}
var area = workspace.clientArea(KWin.MaximizeArea, workspace.activeScreen, workspace.currentDesktop);
print("MARKER" + JSON.stringify({windows: out, area: rect(area)}));
"""

# A request to one window, by KWin's id of it.
WINDOW_SCRIPT = """
var all = workspace.stackingOrder || workspace.clientList();
for (var i = 0; i < all.length; ++i) {
    var w = all[i];
    if (String(w.internalId) === WINDOW) { ACTION; }
}
print("MARKER" + "{}");
"""
ACTIONS = {
    "close": "w.closeWindow()",
    "activate": "if (workspace.activeWindow !== undefined) workspace.activeWindow = w; else workspace.activeClient = w",
}


def pixels(rect):
    """KWin 6's geometry in the screen's pixels: it keeps a window's place in fractions of a pixel (a dialog
    centred on a window of odd height stands half a pixel off the grid), and draws it rounded half up."""
    return tuple(int(math.floor(v + 0.5)) for v in rect)


def read_xwd(path):
    """Xvfb's screen, from the file -fbdir keeps it in (XWD: a header of 25 big-endian words, the window's
    name, a colour map, then the pixels), as an RGB picture."""
    data = pathlib.Path(path).read_bytes()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order, bits, line, colours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
    if bits != 32:
        raise Failure(f"Xvfb's screen has {bits} bits a pixel, not 32")
    start = header_size + colours * 12
    raw = "BGRX" if byte_order == 0 else "XRGB"
    return Image.frombuffer("RGBX", (width, height), data[start:start + line * height], "raw", raw, line, 1).convert("RGB")


class Kde(Backend):
    name = "kde"

    def __init__(self, user=None, fake_input=None):
        super().__init__(user)
        self.fake_input = fake_input
        self.processes = []
        self.input = None
        self.agent = None
        self.version = (0, 0, 0)
        self.env = {}
        self.log = None
        self.log_offset = 0
        self.scripts = 0
        self.fb = None
        self.seen = None
        self.changed_at = 0.0

    # --- The session.
    def start(self, work):
        missing = command_missing("kwin_wayland", "dbus-run-session", "Xwayland")
        if missing:
            raise Skip(f"{missing} is not installed")
        if not self.fake_input or not os.access(self.fake_input, os.X_OK):
            raise Skip("the fake-input client was not built (libwayland-dev, libwayland-bin, libxkbcommon-dev "
                       "and plasma-wayland-protocols are needed for it)")
        try:
            import dbus  # noqa: F401
        except ImportError:
            raise Skip(f"python3-dbus is not installed (for {sys.executable})")
        self.work = work
        home, runtime = self.make_session_folders(work)
        # The session user may not reach the build tree or run the installed binary: copies of both.
        kwin = work / "kwin_wayland"
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        fake_input = work / "fake_input"
        shutil.copy(self.fake_input, fake_input)
        shutil.copy(pathlib.Path(__file__).with_name("kde_agent.py"), work / "kde_agent.py")
        found = re.search(rb"(\d+)\.(\d+)\.(\d+)", subprocess.run([kwin, "--version"], capture_output=True).stdout)
        if not found:
            raise Failure("kwin_wayland --version names no version")
        self.version = tuple(int(n) for n in found.groups())
        if self.version[0] >= 6 and command_missing("Xvfb"):
            raise Skip("Xvfb is not installed (KWin 6 runs on it here)")
        # Xwayland's socket goes there, as on every desktop, made at boot.
        x11 = pathlib.Path("/tmp/.X11-unix")
        if not x11.is_dir():
            try:
                x11.mkdir(mode=0o1777)
                x11.chmod(0o1777)
            except OSError:
                raise Skip("/tmp/.X11-unix is missing, and cannot be made here (Xwayland's socket goes there)")
        # The player's settings: keys typed by the test do not repeat, however long the game takes to read
        # them; no animations, so that a picture shows a window where it stands; a layout with an AltGr
        # level, on which the fake keyboard finds ë (AltGr+e, us(altgr-intl) keeps every other key where the
        # US layout has it).
        config = home / ".config"
        config.mkdir()
        if self.user is not None:
            entry = __import__("pwd").getpwnam(self.user)
            os.chown(config, entry.pw_uid, entry.pw_gid)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(config),
            "XDG_CACHE_HOME": str(home / ".cache"),
        }
        self.write_config("kcminputrc", "[Keyboard]\nKeyRepeat=nothing\n")
        self.write_config("kdeglobals", "[KDE]\nAnimationDurationFactor=0\n")
        self.write_config("kxkbrc", "[Layout]\nUse=true\nLayoutList=us\nVariantList=altgr-intl\n"
                          "Options=lv3:ralt_switch\nResetOldOptions=true\n")
        kwin_env = dict(
            self.env,
            KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
            KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
            QT_LOGGING_RULES="kwin_scripting.debug=true",
            XKB_DEFAULT_LAYOUT="us",
            XKB_DEFAULT_VARIANT="altgr-intl",
            XKB_DEFAULT_OPTIONS="lv3:ralt_switch",
        )
        socket = f"orbenza-kde-{os.getpid()}"
        if self.version[0] >= 6:
            self.start_xvfb(work, kwin_env)
            backend = ["--x11-display", kwin_env["DISPLAY"]]
        else:
            backend = ["--virtual"]
        # Started by KWin once Wayland and Xwayland are up, with both their displays and the session's bus.
        # In the session user's own folder: the work folder is not theirs to write in.
        facts = runtime / "orbenza-session.env"
        report = f'printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS" "$DISPLAY" "$WAYLAND_DISPLAY" >{facts}.tmp && mv {facts}.tmp {facts}'
        self.log = work / "kwin.log"
        log = open(self.log, "wb")
        self.kwin = self.spawn(
            ["dbus-run-session", "--", str(kwin), *backend,
                             "--width", str(SCREEN[0]), "--height", str(SCREEN[1]), "--socket", socket,
                             "--no-lockscreen", "--no-global-shortcuts", "--xwayland", "sh -c '" + report + "'"],
            env=kwin_env, stdout=log, stderr=log)

        def up():
            if self.kwin.poll() is not None:
                raise Failure("KWin ended at start-up")
            return facts.is_file()

        wait_until(60, "KWin and Xwayland to start", up)
        bus, display, wayland = facts.read_text().splitlines()[:3]
        self.env.update(DBUS_SESSION_BUS_ADDRESS=bus, DISPLAY=display, WAYLAND_DISPLAY=wayland or socket)

        self.agent = self.spawn(
            [sys.executable, str(work / "kde_agent.py")],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(work / "agent.log", "wb"))
        self.ask("hello")
        self.input = self.spawn(
            [str(fake_input)],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(work / "fake_input.log", "wb"))
        self.input_answer("start")

    def start_xvfb(self, work, kwin_env):
        fb = work / "fb"
        fb.mkdir()
        if self.user is not None:
            entry = __import__("pwd").getpwnam(self.user)
            os.chown(fb, entry.pw_uid, entry.pw_gid)
        read, write = os.pipe()
        # -nocursor: Xvfb would draw the X pointer (which never moves: the fake pointer is KWin's own) into
        # the middle of the screen.
        self.spawn(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                             "-fbdir", str(fb), "-nolisten", "tcp", "-nocursor"],
            env=self.env, pass_fds=(write,), stdout=open(work / "xvfb.log", "wb"), stderr=subprocess.STDOUT)
        os.close(write)
        # Xvfb writes the number, then a newline, and ends if the pipe has closed in between.
        answer = b""
        deadline = time.monotonic() + 30
        while not answer.endswith(b"\n"):
            ready, _, _ = select.select([read], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read, 64) if ready else b""
            if not chunk:
                break
            answer += chunk
        os.close(read)
        number = answer.decode().strip()
        if not answer.endswith(b"\n") or not number.isdigit():
            raise Failure("Xvfb did not start")
        kwin_env["DISPLAY"] = f":{number}"
        self.fb = fb / "Xvfb_screen0"

    def stop(self):
        # Each process leads a process group of its own, with whatever it started: dbus-run-session's bus and
        # KWin, KWin's Xwayland. The whole group is asked to end (KWin then ends Xwayland, which removes its
        # socket and lock file), and what is left of it after 5 s is killed.
        for process in reversed(self.processes):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
                if sig == signal.SIGTERM:
                    time.sleep(0.2)
            process.wait()
        self.processes = []

    def spawn(self, argv, **kwargs):
        """A process of the session, as its user, in a process group of its own, which stop() ends."""
        process = subprocess.Popen(self.run_as() + argv, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def describe(self):
        how = "its virtual backend" if self.version[0] < 6 else f"its X11 backend on Xvfb"
        return f"KWin {'.'.join(map(str, self.version))} on {how}, {self.env.get('WAYLAND_DISPLAY')} and Xwayland {self.env.get('DISPLAY')}"

    def session_env(self):
        # As Plasma's login manager (SDDM) starts a Plasma session on Wayland: DESKTOP_SESSION is the name of
        # the session's file, /usr/share/wayland-sessions/plasmawayland.desktop on Plasma 5, plasma.desktop
        # on Plasma 6.
        major = self.version[0]
        return dict(
            self.env,
            XDG_CURRENT_DESKTOP="KDE",
            XDG_SESSION_DESKTOP="KDE",
            DESKTOP_SESSION="plasmawayland" if major < 6 else "plasma",
            XDG_SESSION_TYPE="wayland",
            KDE_FULL_SESSION="true",
            KDE_SESSION_VERSION=str(major),
        )

    # --- D-Bus, through the agent: a request a line, a JSON answer a line.
    def ask(self, request, **arguments):
        line = json.dumps(dict(arguments, request=request)) + "\n"
        try:
            self.agent.stdin.write(line.encode())
            self.agent.stdin.flush()
        except BrokenPipeError:
            raise Failure(f"the D-Bus agent has gone (before {request})")
        ready, _, _ = select.select([self.agent.stdout], [], [], 30)
        answer = self.agent.stdout.readline() if ready else b""
        if not answer:
            raise Failure(f"the D-Bus agent did not answer {request}")
        answer = json.loads(answer)
        if "error" in answer:
            raise Failure(f"D-Bus, {request}: {answer['error']}")
        return answer

    def script(self, text):
        """Runs a KWin script whose print("MARKER" + ...) is its answer, and returns what follows MARKER."""
        self.scripts += 1
        marker = f"ORBENZA-{self.scripts}:"
        path = self.work / f"script-{self.scripts}.js"
        path.write_text(text.replace("MARKER", marker))
        name = f"orbenza-{self.scripts}"
        self.ask("script", path=str(path), name=name)
        try:
            # print() reaches KWin's log once the script has run, a moment after the call.
            def printed():
                with open(self.log, "rb") as log:
                    log.seek(self.log_offset)
                    text = log.read()
                at = text.find(marker.encode())
                if at < 0:
                    return None
                end = text.find(b"\n", at)
                if end < 0:
                    return None
                self.log_offset += end
                return text[at + len(marker):end].decode()

            return wait_until(20, "KWin's script to answer", printed, pause=0.01)
        finally:
            self.ask("unload", name=name)
            path.unlink()

    def facts(self):
        return json.loads(self.script(FACTS_SCRIPT))

    def work_area(self):
        return pixels(self.facts()["area"])

    def windows(self):
        found = []
        facts = self.facts()["windows"]
        seen = [(w["id"], w["frame"], w["active"]) for w in facts]
        if seen != self.seen:
            self.seen, self.changed_at = seen, time.monotonic()
        # KWin 5 gives each window its place in the stacking order; KWin 6 the list itself in that order.
        facts.sort(key=lambda w: (w["stacking"] if w["stacking"] is not None else w["order"], w["order"]))
        for n, w in enumerate(w for w in facts if self.is_game(w)):
            # KWin's own class of the window: XdgToplevelWindow, XwaylandWindow (5) or X11Window (6).
            kind = w["kind"]
            platform = "wayland" if "XdgToplevel" in kind else "xwayland" if "X11" in kind or "Xwayland" in kind else "?"
            frame, buffer = pixels(w["frame"]), pixels(w["buffer"] or w["frame"])
            if platform == "xwayland" and w["client"]:
                client = pixels(w["client"])
            elif platform == "xwayland" and w["minSize"] and w["minSize"][2:] == w["maxSize"][2:]:
                # KWin 5 tells no X11 window's client area: a window of fixed size is that size, within a frame
                # as wide at the sides as at the bottom, its title bar above.
                cw, ch = (int(v) for v in w["minSize"][2:])
                side = (frame[2] - cw) // 2
                client = (frame[0] + side, frame[1] + frame[3] - ch - side, cw, ch)
            elif platform == "xwayland":
                client = frame
            else:
                # A frame of the game's own is part of its buffer, with any shadow; the frame geometry then
                # is the window less that shadow.
                client = buffer if not w["noBorder"] else frame
            if platform == "xwayland":
                # KWin draws an X11 window's frame into the window's own buffer.
                decoration = "none" if w["noBorder"] else "server"
            elif not w["noBorder"] and frame != buffer:
                decoration = "server"
            elif w["noBorder"] and platform == "wayland":
                decoration = "client:" + self.client_decoration(w["pid"])
            else:
                decoration = "none"
            actions = frozenset(a for a in ("close", "minimize", "maximize", "resize", "move") if w[a])
            found.append(Window(title=w["title"], frame=frame, client=client, focused=w["active"], stacking=n,
                                decoration=decoration, actions=actions, id=w["id"], urgent=w["attention"],
                                platform=platform))
        return found

    @staticmethod
    def is_game(w):
        return w["app"] == APP_ID or w["cls"].lower() in (APP_ID.lower(), "orbenza")

    @staticmethod
    def client_decoration(pid):
        """The decoration plugin Qt drew the frame with, from the libraries the game has loaded."""
        try:
            maps = pathlib.Path(f"/proc/{pid}/maps").read_text()
        except OSError:
            return "?"
        found = re.search(r"wayland-decoration-client/lib(\w+)\.so", maps)
        return found.group(1) if found else "?"

    def window_action(self, w, action):
        self.script(WINDOW_SCRIPT.replace("WINDOW", json.dumps(w.id)).replace("ACTION", ACTIONS[action]))

    def request_close(self, w):
        self.window_action(w, "close")

    def activate(self, w):
        self.window_action(w, "activate")

    def activation_settings(self):
        # KWin's focus-stealing prevention: low, the default, and on KWin 5 extreme too, its highest, at which
        # KWin gives the focus to a window only on the player's own click. KWin 6.3 set back from extreme to
        # low gives no focus to the next new window of the game (the About window after the high scores):
        # there the clicks run under low only.
        return ["low", "extreme"] if self.version[0] < 6 else ["low"]

    def use_activation_setting(self, value):
        level = FOCUS_STEALING_PREVENTION[value]
        self.write_config("kwinrc", f"[Windows]\nFocusStealingPreventionLevel={level}\n")
        self.ask("reconfigure")
        # KWin reads its settings a moment after it is asked to.
        wait_until(20, f"KWin to take focus-stealing prevention {value}",
                   lambda: self.script('print("MARKER" + options.focusStealingPreventionLevel);') == str(level),
                   pause=0.1)

    def write_config(self, name, text):
        """A file of the session user's settings (KWin may write there too)."""
        path = pathlib.Path(self.env["XDG_CONFIG_HOME"]) / name
        path.write_text(text)
        if self.user is not None:
            entry = __import__("pwd").getpwnam(self.user)
            os.chown(path, entry.pw_uid, entry.pw_gid)

    def drag_outside_puts_back(self):
        # KWin sends the drag's motion to the window it is over before it finds the window under the new
        # point, so a drag's last motion in the game's window may lie outside it.
        return True

    def drag_icon_hotspot_note(self):
        return (-16, -16)

    # --- Pictures.
    def screenshot(self):
        if self.fb is not None:
            return self.xvfb_screen()
        path = pathlib.Path(self.env["XDG_RUNTIME_DIR"]) / "orbenza-screen.raw"
        shot = self.ask("screenshot", path=str(path))
        data = path.read_bytes()
        path.unlink()
        # QImage's ARGB32 (5) and ARGB32_Premultiplied (6), and RGB32 (4): B, G, R, A in memory.
        if shot["format"] not in (4, 5, 6):
            raise Failure(f"KWin's screenshot is in QImage format {shot['format']}")
        size = (shot["width"], shot["height"])
        return Image.frombuffer("RGBA", size, data, "raw", "BGRA", shot["stride"], 1).convert("RGB")

    def xvfb_screen(self):
        """Xvfb's screen as KWin last drew it. KWin draws a window a frame or more after it lists it, and
        Xvfb's file may be read while KWin's picture is being written into it: a picture taken soon after
        the windows changed waits for KWin's next frames first, and every picture is read until two reads in
        a row agree."""
        settle = self.changed_at + SETTLE - time.monotonic()
        if settle > 0:
            time.sleep(settle)
        picture = read_xwd(self.fb)
        for _ in range(50):
            again = read_xwd(self.fb)
            if again.tobytes() == picture.tobytes():
                return picture
            picture = again
            time.sleep(0.02)
        raise Failure("Xvfb's screen did not settle for a second")

    # --- Input: one fake device for the whole session, fed a command a line, answering each once KWin has
    # taken it in.
    def input_answer(self, what):
        ready, _, _ = select.select([self.input.stdout], [], [], 20)
        answer = self.input.stdout.readline().decode().strip() if ready else ""
        if answer != "ok":
            raise Failure(f"the fake-input client did not answer '{what}': {answer or 'nothing'}")

    def input_command(self, line):
        try:
            self.input.stdin.write(line.encode() + b"\n")
            self.input.stdin.flush()
        except BrokenPipeError:
            raise Failure(f"the fake-input client has gone (before '{line}')")
        self.input_answer(line)

    def pointer_move(self, x, y):
        self.input_command(f"move {x} {y}")

    def pointer_button(self, pressed, button=1):
        self.input_command(f"button {BUTTONS[button]} {1 if pressed else 0}")

    def key(self, name):
        *modifiers, key = name.split("+")
        held = [MODIFIERS.get(m.lower(), m) for m in modifiers]
        for m in held:
            self.input_command(f"press {m}")
        self.input_command(f"press {key}")
        self.input_command(f"release {key}")
        for m in reversed(held):
            self.input_command(f"release {m}")

    def type_text(self, text):
        if "\n" in text:
            raise Failure("the fake keyboard types one line at a time")
        self.input_command(f"text {text}")


def make(options):
    return Kde(user=options.user, fake_input=options.virtual_pointer)
