"""GNOME Shell as a player's desktop: headless GNOME Shell on Wayland, with Xwayland.

The shell runs as `gnome-shell --headless --wayland --virtual-monitor 1280x800` on a D-Bus session of its
own (dbus-run-session), as an ordinary user. No GNOME release has a switch for its unsafe mode, which opens
org.gnome.Shell.Eval and org.gnome.Shell.Screenshot to other programs: a small shell extension of this
test's own, enabled through gsettings before the shell starts, turns it on, hides the overview the shell
starts in, keeps notification banners away, and offers what the test asks through Eval:

- input from Clutter's own virtual devices (an absolute pointer, its buttons, keys by keyval), which mutter
  hands to the focused client as it does a real mouse and keyboard;
- window facts from mutter (the window actors bottom to top, their frame and buffer rectangles, the focus
  window, the actions mutter allows), and the work area of the active workspace on the monitor;
- pictures of the whole screen from org.gnome.Shell.Screenshot.

The shell needs a system bus: where none runs, a bus of the test's own is started (nothing answers on it,
which the shell takes as a machine without those services). Where /run/systemd/seats exists but logind
does not answer, the shell fails at start, so it runs in a mount namespace of its own with an empty
/run/systemd.

Users: as root, where a user namespace can be made, everything runs as user 1000 of such a namespace (the
machine's root outside it); where none can be made but a user `orbenza-e2e` exists (the Debian 13 leg's
chroot), as that user. Otherwise the backend skips.
"""

import ast
import json
import os
import pathlib
import pwd
import shutil
import signal
import subprocess
import time

from PIL import Image

from backend import Backend, Skip, Window

SCREEN = (1280, 800)
EXTENSION_UUID = "orbenza-test@orbenza.test"
E2E_USER = "orbenza-e2e"

# What the extension offers through Eval (global.orbenza). Clutter, GLib, Main and Meta are in scope in both
# of the shell's module systems; see _extension_files.
_EXTENSION_BODY = r"""
let orbenzaDevices = null;
function orbenzaWindow(id) {
    for (const actor of global.get_window_actors()) {
        const win = actor.get_meta_window();
        if (win && String(win.get_id()) === String(id))
            return win;
    }
    return null;
}
const orbenzaApi = {
    ready() {
        return !Main.layoutManager._startingUp;
    },
    devices() {
        if (!orbenzaDevices) {
            const seat = Clutter.get_default_backend().get_default_seat();
            orbenzaDevices = {
                pointer: seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE),
                keyboard: seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE),
            };
        }
        return orbenzaDevices;
    },
    move(x, y) {
        this.devices().pointer.notify_absolute_motion(Clutter.CURRENT_TIME, x, y);
        return true;
    },
    button(number, pressed) {
        this.devices().pointer.notify_button(Clutter.CURRENT_TIME, number,
            pressed ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
        return true;
    },
    keyvals(list) {
        const keyboard = this.devices().keyboard;
        for (const [keyval, pressed] of list) {
            keyboard.notify_keyval(Clutter.CURRENT_TIME, keyval,
                pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
        }
        return true;
    },
    keyval(name) {
        const value = Clutter['KEY_' + name];
        return value === undefined ? -1 : value;
    },
    unicodeKeyval(codepoint) {
        return Clutter.unicode_to_keysym(codepoint);
    },
    windows() {
        const focus = global.display.focus_window;
        const out = [];
        for (const actor of global.get_window_actors()) {
            const win = actor.get_meta_window();
            if (!win)
                continue;
            const frame = win.get_frame_rect();
            const buffer = win.get_buffer_rect();
            const client = win.frame_rect_to_client_rect(frame);
            const transient = win.get_transient_for();
            out.push({
                id: String(win.get_id()),
                title: win.get_title() || '',
                pid: win.get_pid(),
                wmClass: win.get_wm_class() || '',
                x11: win.get_client_type() === Meta.WindowClientType.X11,
                decorated: win.decorated,
                frame: [frame.x, frame.y, frame.width, frame.height],
                buffer: [buffer.x, buffer.y, buffer.width, buffer.height],
                client: [client.x, client.y, client.width, client.height],
                focused: win === focus,
                hasFocus: win.has_focus(),
                type: win.get_window_type(),
                modal: win.is_attached_dialog ? win.is_attached_dialog() : false,
                transientFor: transient ? String(transient.get_id()) : null,
                mapped: actor.visible && !win.minimized,
                canClose: win.can_close(),
                canMinimize: win.can_minimize(),
                canMaximize: win.can_maximize(),
                resizeable: win.allows_resize ? win.allows_resize() : win.resizeable,
                movable: win.allows_move ? win.allows_move() : true,
                urgent: win.urgent || win.demands_attention,
            });
        }
        return out;
    },
    workArea() {
        const workspace = global.workspace_manager.get_active_workspace();
        const area = workspace.get_work_area_for_monitor(global.display.get_primary_monitor());
        return [area.x, area.y, area.width, area.height];
    },
    screen() {
        const [width, height] = global.display.get_size();
        return [width, height, global.display.get_monitor_scale(global.display.get_primary_monitor())];
    },
    close(id) {
        const win = orbenzaWindow(id);
        if (!win)
            return false;
        win.delete(global.get_current_time());
        return true;
    },
    activate(id) {
        const win = orbenzaWindow(id);
        if (!win)
            return false;
        Main.activateWindow(win);
        return true;
    },
    env(name) {
        return GLib.getenv(name);
    },
    shellPid() {
        return new Gio.Credentials().get_unix_pid();
    },
};
function orbenzaEnable() {
    global.context.unsafe_mode = true;
    global.orbenza = orbenzaApi;
    Main.messageTray.bannerBlocked = true;
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
        Main.overview.hide();
}
function orbenzaDisable() {
    global.context.unsafe_mode = false;
    delete global.orbenza;
}
"""

_LEGACY_HEAD = """const {Clutter, Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;
"""
_LEGACY_TAIL = """
function init() {
    return {enable: orbenzaEnable, disable: orbenzaDisable};
}
"""
_MODULE_HEAD = """import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
"""
_MODULE_TAIL = """
export default class OrbenzaTestExtension {
    constructor(metadata) {
        this.metadata = metadata;
    }
    enable() {
        orbenzaEnable();
    }
    disable() {
        orbenzaDisable();
    }
}
"""

# A system bus where the machine runs none: nobody answers on it, anyone may talk.
_SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""

# Run by the compositor's user inside the D-Bus session: the settings the extension needs, then the shell.
_SESSION_SCRIPT = r"""set -eu
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$ORBENZA_GNOME_WORK/session-bus.tmp"
mv "$ORBENZA_GNOME_WORK/session-bus.tmp" "$ORBENZA_GNOME_WORK/session-bus"
gsettings set org.gnome.shell disable-user-extensions false
gsettings set org.gnome.shell enabled-extensions "['{uuid}']"
gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
gsettings set org.gnome.desktop.notifications show-banners false
gsettings set org.gnome.desktop.session idle-delay 0
gsettings set org.gnome.desktop.screensaver lock-enabled false
gsettings set org.gnome.desktop.interface enable-animations false
gsettings set org.gnome.desktop.input-sources sources "[('xkb', '{layout}')]"
gsettings set org.gnome.mutter experimental-features "[{features}]"
exec gnome-shell --headless --wayland --virtual-monitor {width}x{height} --wayland-display orbenza-gnome
"""

# The outer part, in a mount namespace of its own: an empty /run/systemd, a system bus if none, the
# session as the compositor's user.
_OUTER_SCRIPT = r"""set -eu
if [ -d /run/systemd/seats ] && [ ! -S /run/systemd/private ]; then
    mount -t tmpfs -o mode=755 orbenza-gnome /run/systemd || echo "could not hide /run/systemd" >&2
fi
exec "$@"
"""


def _parse_gvariant_tuple(text):
    """gdbus's answer `(true, 'text')` as (True, 'text')."""
    text = text.strip()
    if not (text.startswith("(") and text.endswith(")")):
        raise ValueError(text)
    inner = text[1:-1].rstrip(",").strip()
    flag, _, rest = inner.partition(",")
    rest = rest.strip()
    return flag.strip() == "true", (ast.literal_eval(rest) if rest else "")


class GnomeBackend(Backend):
    name = "gnome"

    def __init__(self, scale=1, layout="al"):
        self.scale = scale
        # A keyboard layout with ë on a key of its own: mutter's virtual keyboard types only keyvals the
        # layout has. The Albanian layout has every Latin letter and ë.
        self.layout = layout
        self.proc = None
        self.system_bus = None
        self.work = None
        self.prefix = []
        self.bus = None
        self.env = {}
        self.display = None
        self._shots = 0
        self.version = None

    # --- start and stop

    def _choose_user(self):
        """The command prefix that runs a program as the session's user, and that user's uid and gid."""
        if os.geteuid() != 0:
            return [], os.getuid(), os.getgid()
        probe = ["unshare", "--user", "--map-user=1000", "--map-group=1000", "true"]
        if subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return ["unshare", "--user", "--map-user=1000", "--map-group=1000", "--"], 0, 0
        try:
            user = pwd.getpwnam(E2E_USER)
        except KeyError:
            raise Skip("GNOME Shell does not run as root, and neither a user namespace nor a user "
                       f"{E2E_USER} can be had here to run it as an ordinary user")
        return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--init-groups", "--"], \
            user.pw_uid, user.pw_gid

    def start(self, work):
        shell = shutil.which("gnome-shell")
        if not shell:
            raise Skip("gnome-shell is not installed")
        for tool in ("dbus-run-session", "dbus-daemon", "gdbus", "gsettings"):
            if not shutil.which(tool):
                raise Skip(f"{tool} is not installed")
        version = subprocess.run([shell, "--version"], capture_output=True, text=True).stdout.split()
        self.version = version[-1] if version else "0"
        major = int(self.version.split(".")[0])
        self.prefix, uid, gid = self._choose_user()
        # A fresh folder of the session user's below /tmp: its HOME and XDG_RUNTIME_DIR, short enough
        # for socket paths.
        import tempfile
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="orbenza-gnome-"))
        self.logdir = pathlib.Path(work)
        self.logdir.mkdir(parents=True, exist_ok=True)
        home = self.work / "home"
        runtime = self.work / "runtime"
        shots = self.work / "shots"
        for folder in (home, runtime, shots):
            folder.mkdir(mode=0o700)
        ext = home / ".local/share/gnome-shell/extensions" / EXTENSION_UUID
        ext.mkdir(parents=True)
        (ext / "metadata.json").write_text(json.dumps({
            "uuid": EXTENSION_UUID, "name": "Orbenza test", "description": "Opens the shell to the test",
            "shell-version": [str(major)]}))
        if major >= 45:
            source = _MODULE_HEAD + _EXTENSION_BODY + _MODULE_TAIL
        else:
            source = _LEGACY_HEAD + _EXTENSION_BODY + _LEGACY_TAIL
        (ext / "extension.js").write_text(source)
        features = []
        if self.scale != 1:
            features.append("'scale-monitor-framebuffer'")
        (self.work / "session.sh").write_text(_SESSION_SCRIPT.replace("{uuid}", EXTENSION_UUID)
                                              .replace("{layout}", self.layout)
                                              .replace("{features}", ", ".join(features))
                                              .replace("{width}", str(SCREEN[0]))
                                              .replace("{height}", str(SCREEN[1])))
        (self.work / "outer.sh").write_text(_OUTER_SCRIPT)
        if os.geteuid() == 0 and self.prefix and self.prefix[0] == "setpriv":
            for path in [self.work, *self.work.rglob("*")]:
                os.chown(path, uid, gid)
        runtime.chmod(0o700)

        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "LANG", "LC_ALL", "TERM", "TZ")}
        env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime), USER=os.environ.get("USER", "player"),
                   ORBENZA_GNOME_WORK=str(self.work), XDG_SESSION_TYPE="wayland",
                   XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome", DESKTOP_SESSION="gnome",
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
                   XDG_CACHE_HOME=str(home / ".cache"), GSETTINGS_BACKEND=os.environ.get(
                       "ORBENZA_GNOME_GSETTINGS_BACKEND", "dconf"))
        env.setdefault("LANG", "C.UTF-8")
        if not pathlib.Path("/run/dbus/system_bus_socket").exists():
            socket = self.work / "system_bus_socket"
            (self.work / "system.conf").write_text(_SYSTEM_BUS_CONFIG.replace("{socket}", str(socket)))
            self.system_bus = subprocess.Popen(
                self.prefix + ["dbus-daemon", "--nofork", "--config-file", str(self.work / "system.conf")],
                env=env, stdout=subprocess.DEVNULL, stderr=open(self.logdir / "gnome-system-bus.log", "w"),
                start_new_session=True)
            self._wait(lambda: socket.exists(), 20, "the system bus")
            env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={socket}"
        self.env = env
        # The mount namespace with an empty /run/systemd: as root or in a user namespace of our own.
        if self.prefix and self.prefix[0] == "unshare":
            outer = ["unshare", "--user", "--map-root-user", "--mount", "--", "sh", str(self.work / "outer.sh")] \
                + self.prefix
        elif os.geteuid() == 0:
            outer = ["unshare", "--mount", "--", "sh", str(self.work / "outer.sh")] + self.prefix
        elif subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"],
                            stderr=subprocess.DEVNULL).returncode == 0:
            outer = ["unshare", "--user", "--map-root-user", "--mount", "--", "sh", str(self.work / "outer.sh"),
                     "unshare", "--user", f"--map-user={os.getuid()}", f"--map-group={os.getgid()}", "--"]
        else:
            outer = []
        self.log = open(self.logdir / "gnome-shell.log", "w")
        self.proc = subprocess.Popen(outer + ["dbus-run-session", "--", "sh", str(self.work / "session.sh")],
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        bus_file = self.work / "session-bus"
        self._wait(lambda: bus_file.exists(), 60, "the D-Bus session")
        self.bus = bus_file.read_text().strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus

        def ready():
            try:
                return self.eval("global.orbenza && global.orbenza.ready()") is True
            except RuntimeError:
                return False
        self._wait(ready, 120, "GNOME Shell with its unsafe mode")
        self.display = self.eval("global.orbenza.env('DISPLAY')")
        self.wayland_display = self.eval("global.orbenza.env('WAYLAND_DISPLAY')") or "orbenza-gnome"
        if not self.display:
            # mutter starts Xwayland on demand on some releases: a client asks for it.
            self.display = self.eval("global.orbenza.env('DISPLAY')")

    def _wait(self, check, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.proc is not None and self.proc.poll() is not None:
                raise RuntimeError(f"GNOME Shell ended (status {self.proc.returncode}) before {what} was "
                                   f"ready; see {self.logdir / 'gnome-shell.log'}")
            if check():
                return
            time.sleep(0.1)
        raise RuntimeError(f"{what} was not ready within {seconds} s")

    def stop(self):
        for proc in (self.proc, self.system_bus):
            if proc is None or proc.poll() is not None:
                continue
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.proc = self.system_bus = None
        if self.work and self.work.exists():
            shutil.rmtree(self.work, ignore_errors=True)

    # --- D-Bus

    def _gdbus(self, method, *args, timeout=20):
        command = self.prefix + ["gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                                 "--object-path", "/org/gnome/Shell" + ("/Screenshot" if "Screenshot" in method
                                                                         else ""),
                                 "--method", method, "--timeout", str(timeout), "--", *args]
        done = subprocess.run(command, env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"{method}: {done.stderr.strip()}")
        return _parse_gvariant_tuple(done.stdout)

    def eval(self, code):
        ok, answer = self._gdbus("org.gnome.Shell.Eval", code)
        if not ok:
            raise RuntimeError(f"Eval failed: {answer}")
        return json.loads(answer) if answer else None

    def call(self, function, *args):
        return self.eval(f"global.orbenza.{function}({', '.join(json.dumps(a) for a in args)})")

    # --- the session

    def session_env(self):
        env = {k: v for k, v in self.env.items() if k not in ("ORBENZA_GNOME_WORK", "GSETTINGS_BACKEND")}
        env["WAYLAND_DISPLAY"] = self.wayland_display
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def run_as(self):
        return list(self.prefix)

    def work_area(self):
        return tuple(self.call("workArea"))

    def all_windows(self):
        return self.call("windows")

    def windows(self, pid=None):
        out = []
        for i, raw in enumerate(self.all_windows()):
            if not raw["mapped"]:
                continue
            if pid is not None and raw["pid"] != pid:
                continue
            actions = set()
            for key, action in (("canClose", "close"), ("canMinimize", "minimize"),
                                ("canMaximize", "maximize"), ("resizeable", "resize"), ("movable", "move")):
                if raw[key]:
                    actions.add(action)
            if raw["x11"]:
                decoration = "server" if raw["decorated"] and raw["frame"] != raw["client"] else "none"
            else:
                decoration = "client:" + self._decoration_plugin(raw["pid"])
            window = Window(title=raw["title"], frame=tuple(raw["frame"]), client=tuple(raw["client"]),
                            focused=raw["focused"], stacking=i, decoration=decoration,
                            actions=frozenset(actions), id=raw["id"])
            window.raw = raw
            out.append(window)
        return out

    @staticmethod
    def _decoration_plugin(pid):
        """Which of Qt's Wayland decoration plugins the process has loaded."""
        try:
            maps = pathlib.Path(f"/proc/{pid}/maps").read_text()
        except OSError:
            return "?"
        for line in maps.splitlines():
            if "wayland-decoration-client/" in line:
                name = line.rsplit("/", 1)[-1]
                return name.removeprefix("lib").removesuffix(".so")
        return "none"

    def screenshot(self):
        self._shots += 1
        path = self.work / "shots" / f"shot-{self._shots}.png"
        ok, used = self._gdbus("org.gnome.Shell.Screenshot.Screenshot", "false", "false", str(path))
        if not ok:
            raise RuntimeError("the shell gave no picture of the screen")
        with Image.open(used) as picture:
            image = picture.convert("RGB")
        os.unlink(used)
        return image

    # --- input

    def pointer_move(self, x, y):
        self.call("move", x, y)

    def pointer_button(self, pressed, button=1):
        # Clutter's own numbering, as X's: 1 left, 2 middle, 3 right.
        self.call("button", int(button), bool(pressed))

    def _keyval(self, name):
        value = self.call("keyval", name)
        if value < 0:
            raise ValueError(f"no key named {name}")
        return value

    def key(self, name):
        value = self._keyval(name)
        self.call("keyvals", [[value, True], [value, False]])

    def type_text(self, text):
        for char in text:
            value = self.call("unicodeKeyval", ord(char))
            self.call("keyvals", [[value, True], [value, False]])

    def request_close(self, w):
        self.call("close", w.id)

    def activate(self, w):
        self.call("activate", w.id)

    def drag_icon_hotspot_note(self):
        return (-16, -16)

