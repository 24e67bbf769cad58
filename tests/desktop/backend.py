# SPDX-License-Identifier: MIT
"""The desktop end-to-end tests' view of a desktop: what the one scenario (scenario.py) asks of each.

A backend starts its compositor as an ordinary user, gives the environment a player's session gives the
game, drives real input through the compositor, takes pictures of the screen and tells the game's windows
as the compositor sees them. Coordinates are screen pixels (logical = physical at scale 1).
"""

import dataclasses
import os
import pathlib
import pwd
import subprocess
import time


class Skip(Exception):
    """The leg cannot run here; run.py prints one SKIP line and exits 77."""


class Failure(Exception):
    """What the player would have seen go wrong; run.py prints one FAIL line and exits 1."""


@dataclasses.dataclass(frozen=True)
class Window:
    """A snapshot of one top-level window of the game."""

    title: str
    frame: tuple  # x, y, w, h of the whole window with its frame
    client: tuple  # x, y, w, h of what the game draws (the buffer less any shadow of its own frame)
    focused: bool  # has the keyboard focus
    stacking: int  # 0 = bottom; larger is nearer the front
    decoration: str  # "server" (the compositor's own), "client:<plugin>", "none", "?"
    actions: frozenset  # offered: a subset of close, minimize, maximize, resize, move; empty if unknown
    id: object  # the backend's own handle
    urgent: bool = False  # the compositor marks it as asking for the player's attention
    platform: str = "?"  # how the game reaches the compositor: "wayland" (native), "xwayland", "x11"


class Backend:
    """One desktop. The methods marked optional have a default here."""

    name = "?"
    # What the scenario holds this desktop to beyond what it reports: "centred" (the main window's and the
    # dialogs' frames in the middle of the work area, the odd pixel left and above), "fixed-size" (close
    # offered, neither minimise nor maximise), "task-bar" (a dialog comes back in front with the focus when
    # the blocked main window is asked for through the desktop, as a task bar does: activate()).
    promises = frozenset()
    # How far (per channel) the dragged picture's pixels may stand from those the scenario blends itself
    # over what lies below: 0 where the compositor blends as pixman does.
    drag_tolerance = 0
    # The pause before a drag's release, in seconds; None: the scenario's own (0.2 s, for Wayland, where the
    # compositor decides the drop on the game's last answer).
    drop_pause = None

    def __init__(self, user=None):
        # The session's user: None when this process runs as that user already (an ordinary user, or root
        # mapped to one in a user namespace), else a user name that run_as() switches to.
        self.user = user

    # --- The session.
    def start(self, work: pathlib.Path) -> None:
        raise NotImplementedError

    def stop(self) -> None:
        raise NotImplementedError

    def session_env(self) -> dict:
        raise NotImplementedError

    def run_as(self) -> list:
        if self.user is None:
            return []
        return ["setpriv", f"--reuid={self.user}", f"--regid={pwd.getpwnam(self.user).pw_gid}", "--init-groups"]

    # --- Window facts.
    def work_area(self) -> tuple:
        raise NotImplementedError

    def windows(self) -> list:
        raise NotImplementedError

    # --- Pictures.
    def screenshot(self):
        raise NotImplementedError

    def region(self, x, y, w, h):
        """Optional: the picture of a part of the screen (RGB)."""
        return self.screenshot().crop((x, y, x + w, y + h))

    def window_picture(self, w: Window):
        return self.region(*w.client)

    # --- Input.
    def pointer_move(self, x: int, y: int) -> None:
        raise NotImplementedError

    def pointer_button(self, pressed: bool, button: int = 1) -> None:
        raise NotImplementedError

    def key(self, name: str) -> None:
        """An X keysym name, or one with modifiers joined by "+": "Return", "Escape", "ctrl+a"."""
        raise NotImplementedError

    def type_text(self, text: str) -> None:
        raise NotImplementedError

    def key_sequence(self, steps) -> None:
        """Optional: ("key", NAME) and ("text", TEXT) steps in turn, typed on one keyboard where a backend's
        keyboard comes and goes with each call."""
        for kind, value in steps:
            if kind == "key":
                self.key(value)
            else:
                self.type_text(value)

    # --- The compositor's own requests.
    def request_close(self, w: Window) -> None:
        raise NotImplementedError

    def activate(self, w: Window) -> None:
        raise NotImplementedError

    def activation_settings(self) -> list:
        """Optional: the values a player may give the compositor's setting for a window that asks for the
        focus; the scenario's focus checks run once under each. [None]: the compositor has no such setting."""
        return [None]

    def use_activation_setting(self, value) -> None:
        """Optional: sets that value (one of activation_settings())."""

    def drag_outside_puts_back(self) -> bool:
        """Optional: whether a drag that leaves the game's window puts the ball back. KWin hands the window one
        last motion of the drag at the new point outside it before the leave, and the game takes a move over
        its window but off its cells as one over its background. The scenario then watches the lifted ball's
        cell with the pointer over another cell of the board instead of outside the window."""
        return False

    def drag_icon_hotspot_note(self) -> tuple:
        """Where the dragged ball's top-left corner stands relative to the pointer."""
        return (-16, -16)

    def drag_backdrop(self):
        """Optional: None where the compositor blends the dragged picture over the screen; else the colour
        (R, G, B) of the square window the picture is drawn into, unblended with what lies below."""
        return None

    def describe(self) -> str:
        """Optional: the compositor and its version, for the log and the report."""
        return self.name

    # --- Helpers for the backends.
    def make_session_folders(self, work: pathlib.Path):
        """HOME and XDG_RUNTIME_DIR of the session, below work, the session user's own, mode 700."""
        home = work / "home"
        runtime = work / "runtime"
        for folder in (home, runtime):
            folder.mkdir(mode=0o700)
            if self.user is not None:
                entry = pwd.getpwnam(self.user)
                os.chown(folder, entry.pw_uid, entry.pw_gid)
        return home, runtime

    def run(self, argv, env, **kwargs):
        """A tool of the session, run as its user, its output taken."""
        return subprocess.run(self.run_as() + list(argv), env=env, capture_output=True, **kwargs)


def wait_until(seconds, what, test, pause=0.05):
    """Runs test until it gives a true value, which it returns; fails after the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        got = test()
        if got:
            return got
        if time.monotonic() >= deadline:
            raise Failure(f"waited {seconds}s for {what}")
        time.sleep(pause)


def command_missing(*tools):
    """The first of the tools that is not on PATH, or None."""
    import shutil

    for tool in tools:
        if shutil.which(tool) is None:
            return tool
    return None
