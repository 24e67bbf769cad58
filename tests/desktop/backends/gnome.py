# SPDX-License-Identifier: MIT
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
does not answer, the shell fails at start, so it then runs in a mount namespace of its own with an empty
/run/systemd. The shell and the game run as the session's user that run.py chose (Backend.run_as()).

GnomeBackend(scale=2) (ORBENZA_GNOME_SCALE=2 for run.py) gives a 2560 x 1600 monitor at 200 %.
"""

import ast
import json
import os
import pathlib
import pwd
import signal
import subprocess
import time

from PIL import Image

from backend import Backend, Failure, Skip, Window, command_missing, wait_until

SCREEN = (1280, 800)
SETTLE = 0.4  # seconds a new window's frame must stand still before it counts
EXTENSION_UUID = "orbenza-test@orbenza.test"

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
        return orbenzaDevices !== null;
    },
    move(x, y) {
        this.devices();
        orbenzaDevices.pointer.notify_absolute_motion(Clutter.CURRENT_TIME, x, y);
        return true;
    },
    button(number, pressed) {
        this.devices();
        orbenzaDevices.pointer.notify_button(Clutter.CURRENT_TIME, number,
            pressed ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
        return true;
    },
    keyvals(list) {
        this.devices();
        const keyboard = orbenzaDevices.keyboard;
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
    // The monitor's scale as the Displays settings set it, through mutter's own D-Bus service (called
    // without waiting: the service lives in this very process). The answer lands in scaleResult.
    setScale(scale) {
        this.scaleResult = null;
        const bus = Gio.DBus.session;
        const call = (method, args, type, done) => bus.call('org.gnome.Mutter.DisplayConfig',
            '/org/gnome/Mutter/DisplayConfig', 'org.gnome.Mutter.DisplayConfig', method, args,
            type ? new GLib.VariantType(type) : null, Gio.DBusCallFlags.NONE, -1, null, (conn, res) => {
                try {
                    done(conn.call_finish(res));
                } catch (e) {
                    this.scaleResult = `${e}`;
                }
            });
        call('GetCurrentState', null, null, state => {
            const [serial, monitors] = state.deep_unpack();
            const [ident, modes] = monitors[0];
            const connector = ident[0].deep_unpack ? ident[0].deep_unpack() : ident[0];
            let mode = modes[0];
            for (const candidate of modes) {
                const props = candidate[6];
                if (props['is-current'] && props['is-current'].deep_unpack())
                    mode = candidate;
            }
            const config = new GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})', [serial, 1,
                [[0, 0, scale, 0, true, [[connector, mode[0], {}]]]], {}]);
            call('ApplyMonitorsConfig', config, null, () => {
                this.scaleResult = 'ok';
            });
        });
        return true;
    },
    shellPid() {
        return new Gio.Credentials().get_unix_pid();
    },
};
function orbenzaEnable() {
    global.context.unsafe_mode = true;
    global.orbenza = orbenzaApi;
    Main.messageTray.bannerBlocked = true;
    // The shell starts in its overview, and opens it again on its own during a drag (a drag near the
    // screen's edge or its hot corner): a player who never asks for it sees it no more.
    const noOverview = () => {
        Main.overview.hide();
        for (const name of ['show', 'showApps', 'toggle'])
            Main.overview[name] = () => {};
    };
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', noOverview);
    else
        noOverview();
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
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/orbenza-session-bus.tmp"
mv "$XDG_RUNTIME_DIR/orbenza-session-bus.tmp" "$XDG_RUNTIME_DIR/orbenza-session-bus"
gsettings set org.gnome.shell disable-user-extensions false
gsettings set org.gnome.shell enabled-extensions "['{uuid}']"
gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
gsettings set org.gnome.desktop.notifications show-banners false
gsettings set org.gnome.desktop.session idle-delay 0
gsettings set org.gnome.desktop.screensaver lock-enabled false
gsettings set org.gnome.desktop.interface enable-animations false
gsettings set org.gnome.desktop.interface enable-hot-corners false
gsettings set org.gnome.desktop.background picture-options none
gsettings set org.gnome.desktop.background color-shading-type solid
gsettings set org.gnome.desktop.background primary-color '#1a5fb4'
gsettings set org.gnome.desktop.input-sources sources "[('xkb', '{layout}')]"
gsettings set org.gnome.mutter experimental-features "[{features}]"
exec gnome-shell --headless --wayland --virtual-monitor {width}x{height} --wayland-display orbenza-gnome
"""

# The outer part, in a mount namespace of its own: an empty /run/systemd, a system bus if none, the
# session as the compositor's user.
_OUTER_SCRIPT = r"""set -eu
mount -t tmpfs -o mode=755 orbenza-gnome /run/systemd
exec "$@"
"""


# The frame Qt's Wayland decorations draw around what the game draws (left, top, right, bottom), at scale 1.
_DECORATION_MARGINS = {"bradient": (3, 30, 3, 3), "adwaita": (1, 39, 1, 1)}
_MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}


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

    def __init__(self, user=None, scale=1, layout="al", features=()):
        super().__init__(user)
        # At a scale of 2 the virtual monitor has twice the pixels each way, so that the logical screen
        # stays 1280 x 800. mutter's experimental-features (scale-monitor-framebuffer: logical layout).
        self.scale = scale
        self.features = tuple(features)
        # A keyboard layout with ë on a key of its own: mutter's virtual keyboard types only keyvals the
        # layout has. The Albanian layout has every Latin letter and ë.
        self.layout = layout
        self.proc = None
        self.system_bus = None
        self.work = None
        self.env = {}
        self.shell_pid = None
        self.first_seen = {}
        self.settled = set()
        self._shots = 0
        self.version = None

    # --- start and stop

    def start(self, work):
        missing = command_missing("gnome-shell", "dbus-run-session", "dbus-daemon", "gdbus", "gsettings", "unshare")
        if missing:
            raise Skip(f"{missing} is not installed")
        version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout.split()
        self.version = version[-1] if version else "0"
        major = int(self.version.split(".")[0])
        self.work = pathlib.Path(work)
        self.logdir = self.work
        home, runtime = self.make_session_folders(self.work)
        shots = self.work / "shots"
        shots.mkdir(mode=0o700)
        ext = home / ".local/share/gnome-shell/extensions" / EXTENSION_UUID
        ext.mkdir(parents=True)
        (ext / "metadata.json").write_text(json.dumps({
            "uuid": EXTENSION_UUID, "name": "Orbenza test", "description": "Opens the shell to the test",
            "shell-version": [str(major)]}))
        # GNOME 45 moved the shell and its extensions to JavaScript modules.
        if major >= 45:
            source = _MODULE_HEAD + _EXTENSION_BODY + _MODULE_TAIL
        else:
            source = _LEGACY_HEAD + _EXTENSION_BODY + _LEGACY_TAIL
        (ext / "extension.js").write_text(source)
        features = ", ".join(f"'{f}'" for f in self.features)
        (self.work / "session.sh").write_text(_SESSION_SCRIPT.replace("{uuid}", EXTENSION_UUID)
                                              .replace("{layout}", self.layout)
                                              .replace("{features}", features)
                                              .replace("{width}", str(SCREEN[0] * self.scale))
                                              .replace("{height}", str(SCREEN[1] * self.scale)))
        (self.work / "outer.sh").write_text(_OUTER_SCRIPT)
        if self.user is not None:
            entry = pwd.getpwnam(self.user)
            for path in [shots, *home.rglob("*")]:
                os.chown(path, entry.pw_uid, entry.pw_gid)

        # mutter starts Xwayland only where the X sockets' folder exists, writable by everyone.
        x11 = pathlib.Path("/tmp/.X11-unix")
        if not x11.is_dir():
            try:
                x11.mkdir(exist_ok=True)
                x11.chmod(0o1777)
            except OSError as error:
                raise Skip(f"mutter starts no Xwayland without /tmp/.X11-unix, which cannot be made here: {error}")

        # As GNOME's login manager starts a GNOME session on Wayland.
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_DESKTOP": "gnome",
            "DESKTOP_SESSION": "gnome",
            "XDG_SESSION_TYPE": "wayland",
            "XDG_DATA_DIRS": "/usr/share/gnome:/usr/local/share:/usr/share",
        }
        # The installation the game is started from, as the shell would see a menu entry installed there.
        installed = self.work / "prefix" / "share"
        if installed.is_dir():
            self.env["XDG_DATA_DIRS"] = f"{installed}:{self.env['XDG_DATA_DIRS']}"
        shell_env = dict(self.env, LANG=os.environ.get("LANG", "C.UTF-8"))
        if not pathlib.Path("/run/dbus/system_bus_socket").exists():
            socket = runtime / "system_bus_socket"
            (self.work / "system.conf").write_text(_SYSTEM_BUS_CONFIG.replace("{socket}", str(socket)))
            self.system_bus = subprocess.Popen(
                self.run_as() + ["dbus-daemon", "--nofork", "--config-file", str(self.work / "system.conf")],
                env=shell_env, stdout=subprocess.DEVNULL, stderr=open(self.work / "system-bus.log", "w"),
                start_new_session=True)
            wait_until(20, "the system bus", lambda: socket.exists() or self.system_bus.poll() is not None)
            if self.system_bus.poll() is not None:
                raise Failure(f"the system bus ended at start-up; see {self.work / 'system-bus.log'}")
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={socket}"
            shell_env["DBUS_SYSTEM_BUS_ADDRESS"] = self.env["DBUS_SYSTEM_BUS_ADDRESS"]
        # Where /run/systemd/seats exists, the shell asks logind for its session, and fails at start when
        # logind does not answer, as on the bus of our own: then the shell runs in a mount namespace of its
        # own with an empty /run/systemd, entered as root (before the switch to the session's user) or, in a
        # user namespace, in a nested one mapped back to this user.
        outer = []
        if self.system_bus is not None and pathlib.Path("/run/systemd/seats").exists():
            hide = ["sh", str(self.work / "outer.sh")]
            if os.geteuid() == 0:
                # In a chroot the root folder is no mount point, whose propagation unshare cannot change.
                private = self._works(["unshare", "--mount", "true"])
                outer = ["unshare", "--mount"] + ([] if private else ["--propagation", "unchanged"]) + ["--"] \
                    + hide + self.run_as()
            elif self._works(["unshare", "--user", "--map-root-user", "--mount", "true"]):
                outer = ["unshare", "--user", "--map-root-user", "--mount", "--"] + hide + [
                    "unshare", "--user", f"--map-user={os.getuid()}", f"--map-group={os.getgid()}", "--"]
            else:
                raise Skip("GNOME Shell fails where /run/systemd/seats exists without logind, and no mount "
                           "namespace can be made here to hide it")
        else:
            outer = self.run_as()
        self.log = open(self.work / "gnome-shell.log", "w")
        self.proc = subprocess.Popen(outer + ["dbus-run-session", "--", "sh", str(self.work / "session.sh")],
                                     env=shell_env, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        bus_file = runtime / "orbenza-session-bus"
        self._wait(bus_file.exists, 60, "the D-Bus session")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus_file.read_text().strip()

        def ready():
            try:
                return self.eval("global.orbenza && global.orbenza.ready()") is True
            except Failure:
                return False
        self._wait(ready, 120, "GNOME Shell with its unsafe mode")
        self.shell_pid = self.call("shellPid")
        self.env["WAYLAND_DISPLAY"] = self.call("env", "WAYLAND_DISPLAY") or "orbenza-gnome"
        # As gnome-session passes them on: Xwayland's display and the key to it.
        for name in ("DISPLAY", "XAUTHORITY"):
            value = self.call("env", name)
            if value:
                self.env[name] = value
        # The virtual devices first, then a first motion: mutter 48 drops the first events of a device
        # just made.
        self.call("devices")
        time.sleep(0.3)
        self.pointer_move(SCREEN[0] * self.scale // 2, SCREEN[1] * self.scale - 1)
        time.sleep(0.3)
        if self.scale != 1:
            self.call("setScale", float(self.scale))
            self._wait(lambda: self.eval("global.orbenza.scaleResult") is not None, 30, "the monitor's scale")
            answer = self.eval("global.orbenza.scaleResult")
            if answer != "ok":
                raise Failure(f"the monitor's scale could not be set to {self.scale}: {answer}")

    @staticmethod
    def _works(command):
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def _wait(self, check, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.proc is not None and self.proc.poll() is not None:
                raise Failure(f"GNOME Shell ended (status {self.proc.returncode}) before {what} was "
                              f"ready; see {self.work / 'gnome-shell.log'}")
            if check():
                return
            time.sleep(0.1)
        raise Failure(f"waited {seconds}s for {what}")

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

    # --- D-Bus

    def _gdbus(self, method, *args, timeout=20):
        command = self.run_as() + ["gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                                 "--object-path", "/org/gnome/Shell" + ("/Screenshot" if "Screenshot" in method
                                                                         else ""),
                                 "--method", method, "--timeout", str(timeout), "--", *args]
        done = subprocess.run(command, env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"{method}: {done.stderr.strip()}")
        return _parse_gvariant_tuple(done.stdout)

    def eval(self, code):
        ok, answer = self._gdbus("org.gnome.Shell.Eval", code)
        if not ok:
            raise Failure(f"the shell's Eval failed: {answer}")
        return json.loads(answer) if answer else None

    def call(self, function, *args):
        return self.eval(f"global.orbenza.{function}({', '.join(json.dumps(a) for a in args)})")

    # --- the session

    def session_env(self):
        return dict(self.env)

    def describe(self):
        scale = f" at {self.scale * 100} %" if self.scale != 1 else ""
        return f"GNOME Shell {self.version}{scale} on {self.env.get('WAYLAND_DISPLAY')} and {self.env.get('DISPLAY')}"

    def work_area(self):
        return tuple(self.call("workArea"))

    def all_windows(self):
        return self.call("windows")

    def windows(self):
        out = []
        now = time.monotonic()
        for raw in self.all_windows():
            if not raw["mapped"] or raw["pid"] == self.shell_pid:
                continue
            # mutter may show a new window at the work area's corner before it places it: a new window
            # counts once its frame has stood still for a moment, and from then on wherever it goes.
            if raw["id"] not in self.settled:
                first = self.first_seen.get(raw["id"])
                if first is None or first[0] != raw["frame"]:
                    self.first_seen[raw["id"]] = (raw["frame"], now)
                    continue
                if now - first[1] < SETTLE:
                    continue
                self.settled.add(raw["id"])
            actions = set()
            for key, action in (("canClose", "close"), ("canMinimize", "minimize"),
                                ("canMaximize", "maximize"), ("resizeable", "resize"), ("movable", "move")):
                if raw[key]:
                    actions.add(action)
            frame = tuple(raw["frame"])
            if raw["x11"]:
                client = tuple(raw["client"])
                decoration = "server" if raw["decorated"] and frame != client else "none"
            else:
                # mutter draws no frame for a Wayland window: Qt draws its own into the window, inside the
                # frame mutter knows (the window's geometry, less any shadow).
                plugin = self._decoration_plugin(raw["pid"])
                decoration = "client:" + plugin
                left, top, right, bottom = [m * self.scale for m in _DECORATION_MARGINS.get(plugin, (0, 0, 0, 0))]
                client = (frame[0] + left, frame[1] + top, frame[2] - left - right, frame[3] - top - bottom)
            out.append(Window(title=raw["title"], frame=frame, client=client, focused=raw["focused"],
                              stacking=len(out), decoration=decoration, actions=frozenset(actions),
                              id=raw["id"], urgent=bool(raw["urgent"]),
                              platform="xwayland" if raw["x11"] else "wayland"))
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
            raise Failure("the shell gave no picture of the screen")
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
        names = name.split("+")
        values = [self._keyval(_MODIFIERS.get(n.lower(), n)) for n in names]
        self.call("keyvals", [[v, True] for v in values] + [[v, False] for v in reversed(values)])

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



def make(options):
    return GnomeBackend(user=options.user, scale=int(os.environ.get("ORBENZA_GNOME_SCALE", "1")))
