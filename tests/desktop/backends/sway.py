"""sway: headless sway as a player's Wayland desktop, with the game native on it.

sway draws in memory on one 1024 x 768 output (WLR_BACKENDS=headless, WLR_RENDERER=pixman) and has no input
device of its own; the pointer is a virtual one of our own (virtual_pointer.c, the wlroots
virtual-pointer protocol), the keys come from wtype, the pictures from grim and the windows from sway's
tree (swaymsg -t get_tree). Xwayland is off, so the session has no DISPLAY.
"""

import io
import json
import os
import pathlib
import select
import shutil
import struct
import subprocess
import time

from PIL import Image

from backend import Backend, Failure, Skip, Window, command_missing, wait_until

SCREEN = (1024, 768)

# The headless output has no cursor plane, so the pointer would be drawn into the screen's pictures, over the
# very cells the scenario reads. A cursor theme of one blank cursor under every name Qt and sway ask for
# leaves both without a pointer picture.
CURSOR_NAMES = """left_ptr default top_left_arrow left_arrow arrow pointing_hand pointer hand hand1 hand2
    openhand grab closedhand grabbing dnd-move dnd-copy dnd-link dnd-none dnd-no-drop move fleur
    forbidden not-allowed crossed_circle xterm text ibeam watch wait progress left_ptr_watch
    e29285e634086352946a0e7090d73106 9d800788f1b08800ae810202380a0822 fcf21c00b30f7e3f83fe0dfd12e71cff
    208530c400c041818281048008011002 4498f0e0c1937ffe01fd06f973665830""".split()


def blank_cursor():
    """An Xcursor file of one 1 x 1 transparent image: the file's header (size, version, one entry), the
    entry (an image of nominal size 1 at byte 28), the image's header (size, type, size, version, width,
    height, hot spot, delay) and its one pixel."""
    words = [16, 65536, 1, 4294770690, 1, 28, 36, 4294770690, 1, 1, 1, 1, 0, 0, 0, 0]
    return b"Xcur" + struct.pack("<16I", *words)


class Sway(Backend):
    name = "sway"

    def __init__(self, user=None, virtual_pointer=None):
        super().__init__(user)
        self.virtual_pointer = virtual_pointer
        self.processes = []
        self.pointer = None
        self.version = (0, 0)
        self.env = {}

    def start(self, work):
        if not self.virtual_pointer or not os.access(self.virtual_pointer, os.X_OK):
            raise Skip("the virtual pointer was not built (libwayland-dev and libwayland-bin are needed for it)")
        missing = command_missing("sway", "swaymsg", "wtype", "grim")
        if missing:
            raise Skip(f"{missing} is not installed")
        self.work = work
        home, runtime = self.make_session_folders(work)
        cursors = work / "cursors" / "orbenza-blank" / "cursors"
        cursors.mkdir(parents=True)
        (cursors / "orbenza-blank").write_bytes(blank_cursor())
        for name in CURSOR_NAMES:
            (cursors / name).symlink_to("orbenza-blank")
        # The session user may not reach the build tree (below root's home): a copy of the pointer client.
        pointer = work / "virtual_pointer"
        shutil.copy(self.virtual_pointer, pointer)
        config = work / "sway.conf"
        config.write_text(
            f"output HEADLESS-1 mode {SCREEN[0]}x{SCREEN[1]} position 0 0\n"
            "seat seat0 xcursor_theme orbenza-blank 24\n"
            "xwayland disable\n"
        )
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            "XCURSOR_PATH": str(work / "cursors"),
            "XCURSOR_THEME": "orbenza-blank",
            "XCURSOR_SIZE": "24",
        }
        sway_env = dict(self.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        log = open(work / "sway.log", "wb")
        sway = subprocess.Popen(self.run_as() + ["sway", "-c", str(config)], env=sway_env, stdout=log, stderr=log)
        self.processes.append(sway)

        def up():
            if sway.poll() is not None:
                raise Failure("sway ended at start-up")
            locks = sorted(runtime.glob("wayland-*.lock"))
            sockets = sorted(runtime.glob("sway-ipc.*.sock"))
            return locks and sockets and (locks[0], sockets[0])

        lock, socket = wait_until(20, "sway to start", up)
        self.env["WAYLAND_DISPLAY"] = lock.name[: -len(".lock")]
        self.env["SWAYSOCK"] = str(socket)
        wait_until(20, "sway to answer", lambda: self.run(["swaymsg", "-q", "-t", "get_version"], self.env).returncode == 0)
        version = json.loads(self.swaymsg("-t", "get_version"))
        self.version = (version["major"], version["minor"])
        self.human_version = version["human_readable"]

        self.pointer = subprocess.Popen(
            self.run_as() + [str(pointer), str(SCREEN[0]), str(SCREEN[1])],
            env=self.env,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=open(work / "pointer.log", "wb"),
        )
        self.processes.append(self.pointer)
        self.pointer_answer("start")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        self.processes = []

    def describe(self):
        return f"sway {self.human_version} on {self.env['WAYLAND_DISPLAY']}"

    def session_env(self):
        # As a login manager starts a sway session.
        return dict(
            self.env,
            XDG_CURRENT_DESKTOP="sway",
            XDG_SESSION_DESKTOP="sway",
            DESKTOP_SESSION="sway",
            XDG_SESSION_TYPE="wayland",
        )

    # --- sway's own commands.
    def swaymsg(self, *args):
        done = self.run(["swaymsg", *args], self.env, timeout=20)
        if done.returncode != 0:
            raise Failure(f"swaymsg {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")
        return done.stdout

    def work_area(self):
        for workspace in json.loads(self.swaymsg("-t", "get_workspaces")):
            if workspace["focused"]:
                r = workspace["rect"]
                return (r["x"], r["y"], r["width"], r["height"])
        raise Failure("sway has no focused workspace")

    def windows(self):
        tree = json.loads(self.swaymsg("-t", "get_tree"))
        views = []

        def leaves(node):
            if node.get("pid") is not None:
                views.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                leaves(child)

        # sway stacks the tiled windows under the floating ones, and these in the order of the workspace's
        # list, the last on top.
        def workspaces(node):
            if node.get("type") == "workspace":
                for child in node.get("nodes", []):
                    leaves(child)
                for child in node.get("floating_nodes", []):
                    leaves(child)
            else:
                for child in node.get("nodes", []):
                    workspaces(child)

        workspaces(tree)
        found = []
        for n, view in enumerate(views):
            r, w = view["rect"], view["window_rect"]
            border = view.get("border", "?")
            decoration = {"csd": "client:?", "none": "none", "normal": "server", "pixel": "server"}.get(border, "?")
            # rect is the frame below sway's title bar (deco_rect, as tall as window_rect.y is where the frame
            # has a title).
            title_bar = view.get("deco_rect", {}).get("height", 0) if border == "normal" else 0
            found.append(
                Window(
                    title=view.get("name") or "",
                    frame=(r["x"], r["y"] - title_bar, r["width"], r["height"] + title_bar),
                    client=(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]),
                    focused=bool(view.get("focused")),
                    stacking=n,
                    decoration=decoration,
                    # sway's frame has no buttons: a window is closed by the compositor's key or command.
                    actions=frozenset(),
                    id=view["id"],
                    urgent=bool(view.get("urgent")),
                    platform={"xdg_shell": "wayland", "xwayland": "xwayland"}.get(view.get("shell"), "?"),
                )
            )
        return found

    def request_close(self, w):
        self.swaymsg("-q", f"[con_id={w.id}] kill")

    def activate(self, w):
        self.swaymsg("-q", f"[con_id={w.id}] focus")

    def activation_settings(self):
        # urgent is sway's default; focus the other value a player may set.
        return ["urgent", "focus"]

    def use_activation_setting(self, value):
        self.swaymsg("-q", "focus_on_window_activation", value)

    def drag_icon_hotspot_note(self):
        # Qt asks for the picture's middle to sit on the pointer (the hot spot, as the buffer's offset on the
        # drag icon's surface); sway 1.7 places the icon by the pointer alone.
        return (0, 0) if self.version == (1, 7) else (-16, -16)

    # --- Pictures, from grim (PPM: nothing to compress).
    def grim(self, *args):
        done = self.run(["grim", *args, "-t", "ppm", "-"], self.env, timeout=20)
        if done.returncode != 0:
            raise Failure(f"grim {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")
        return Image.open(io.BytesIO(done.stdout)).convert("RGB")

    def screenshot(self):
        return self.grim()

    def region(self, x, y, w, h):
        return self.grim("-g", f"{x},{y} {w}x{h}")

    # --- Input: one virtual pointer for the whole session (a device made for each step would come and go
    # under a drag), fed a command a line, answering each once sway has taken it in.
    def pointer_answer(self, what):
        ready, _, _ = select.select([self.pointer.stdout], [], [], 20)
        answer = self.pointer.stdout.readline().decode().strip() if ready else ""
        if answer != "ok":
            raise Failure(f"the virtual pointer did not answer '{what}': {answer or 'nothing'}")

    def pointer_command(self, line):
        try:
            self.pointer.stdin.write(line.encode() + b"\n")
            self.pointer.stdin.flush()
        except BrokenPipeError:
            raise Failure(f"the virtual pointer has gone (before '{line}')")
        self.pointer_answer(line)

    def pointer_move(self, x, y):
        self.pointer_command(f"move {x} {y}")

    def pointer_button(self, pressed, button=1):
        if button != 1:
            raise NotImplementedError("the virtual pointer has the left button only")
        self.pointer_command("down" if pressed else "up")

    # --- Keys, from wtype. There is no other keyboard: each run of wtype brings one, and with it the seat's
    # keyboard comes and goes. The game must have taken in its key map before the first key, and must still
    # have its focus when the key is handled, or the key is lost: wtype waits a moment before the first key
    # and after the last. It reads its text in the locale's encoding, and without a UTF-8 locale refuses
    # "Ana Zoë"; C.UTF-8 is on every Debian system.
    def wtype(self, args):
        done = self.run(["wtype", "-s", "150", *args, "-s", "250"], dict(self.env, LC_ALL="C.UTF-8"), timeout=30)
        if done.returncode != 0:
            raise Failure(f"wtype {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")

    @staticmethod
    def key_args(name):
        *modifiers, key = name.split("+")
        args = []
        for m in modifiers:
            args += ["-M", m]
        args += ["-k", key]
        for m in reversed(modifiers):
            args += ["-m", m]
        return args

    def key(self, name):
        self.wtype(self.key_args(name))

    def type_text(self, text):
        self.wtype([text])

    def key_sequence(self, steps):
        args = []
        for kind, value in steps:
            args += self.key_args(value) if kind == "key" else [value]
        self.wtype(args)


def make(options):
    return Sway(user=options.user, virtual_pointer=options.virtual_pointer)
