# SPDX-License-Identifier: MIT
"""The one end-to-end scenario, the same on every desktop: the real game started as a player starts it, driven
by real input through the compositor and read back from the compositor's pictures (backend.py).

In one session: the main window as the desktop places it; New; a ball dragged and put back wherever a drop
is refused (an occupied cell, a preview, the window's background, the status bar, the toolbar, outside the
window, a plain click on it) with the dragged picture's place under the pointer checked on the way, then a
move with the previews dropping in; the high scores and the About window, each closed by its button and by
the compositor's close request, About by Escape too (the high scores stay open on it), and the name prompt,
answered with typed text and Return and once more dismissed with Escape, each keeping the front and the
focus while the blocked main window is clicked; then a new game played to a full board (with a drop on an
unreachable cell on the way), after which Results.obz must hold that game under the typed name, byte for
byte; last Exit, and five times more the game started and a moment later closed by the compositor.

What the player sees of each window (its frame, its place against the work area, the buttons offered, the
focus after a click on the blocked main window) goes into desktop-report.json in the output folder.

Every step waits on what the screen shows, with a deadline, never on a fixed pause; a window's cells are
told apart by fingerprints of their pixels, since the game shows its pictures pixel for pixel at 100 %.
"""

import collections
import hashlib
import json
import os
import pathlib
import subprocess
import time

from PIL import Image

from backend import Failure, wait_until

MAIN = "Orbenza for Windows"
SCORES = "Orbenza - High Scores "
ABOUT = "Orbenza - About"
PROMPT = "Player Name"
SIZE = 32  # a cell's side
NAME = "Ana Zoë"

# The main window's buttons and places, in its own pixels.
NEW = (61, 19)
EXIT = (20, 19)
SCORES_BUTTON = (95, 19)
ABOUT_BUTTON = (136, 19)
STATUS_NAME = (100, 397)  # the status bar's player panel: opens the name prompt

# A release's pause on Wayland: the game answers each step of a drag over it with whether it takes the drop
# there, and the compositor drops only where that answer has reached it before the release; nothing on the
# screen shows the answer, so the release waits a moment after the last step of a drag (a backend's
# drop_pause, or this).
DROP_PAUSE = float(os.environ.get("ORBENZA_DESKTOP_DROP_PAUSE", "0.2"))
# Two presses on one spot within the double-click time (Qt's 400 ms) make a double click, which lifts no
# ball. A player's hand takes longer than that between two drags; so does the scenario.
PRESS_GAP = 0.45


def same_title(shown, title):
    """Whether a window's title as the compositor shows it is title: KWin simplifies the white space of every
    title ("Orbenza - High Scores " loses its last blank)."""
    return shown.split() == title.split()


def centre(cell):
    """The middle of a cell (0..80, row by row) in the main window's pixels."""
    return 28 + SIZE * (cell % 9) + SIZE // 2, 92 + SIZE * (cell // 9) + SIZE // 2


def centred(box, within):
    x, y, w, h = box
    ax, ay, aw, ah = within
    return abs(2 * x + w - 2 * ax - aw) <= 2 and abs(2 * y + h - 2 * ay - ah) <= 2


def neighbours(cell):
    row, col = divmod(cell, 9)
    for r, c in ((row - 1, col), (row + 1, col), (row, col - 1), (row, col + 1)):
        if 0 <= r < 9 and 0 <= c < 9:
            yield r * 9 + c


def reachable(cells, empty, start):
    """The empty cells a ball on start can reach through empty cells."""
    seen = {start}
    queue = collections.deque([start])
    reach = []
    while queue:
        at = queue.popleft()
        for m in neighbours(at):
            if m not in seen and cells[m] == empty:
                seen.add(m)
                queue.append(m)
                reach.append(m)
    return reach


def measure_runs(cells, at, colour, freed):
    """The runs through at if a ball of colour stood there and cell freed were empty: the sum of the run
    lengths of five or more (what the game adds up for points), and the longest run of any length."""
    row, col = divmod(at, 9)
    total = longest = 0
    for dr, dc in ((1, 0), (0, 1), (1, 1), (1, -1)):
        length = 1
        for sign in (1, -1):
            r, c = row + sign * dr, col + sign * dc
            while 0 <= r < 9 and 0 <= c < 9:
                n = r * 9 + c
                if n == freed or cells[n] != colour:
                    break
                length += 1
                r, c = r + sign * dr, c + sign * dc
        if length >= 5:
            total += length
        longest = max(longest, length)
    return total, longest


def points(total):
    """The ladder."""
    if total < 5:
        return 0
    if total <= 8:
        return 2 * total
    if total == 9:
        return 36
    if total <= 14:
        return 6 * total
    if total <= 19:
        return 8 * total
    if total <= 24:
        return 10 * total
    return 0


def score_file_bytes(score, name):
    """The 360 bytes of a fresh table after that one game; a game of no points does not enter."""
    if score <= 0:
        return bytes(15 * 24)
    entry = score.to_bytes(4, "little") + name.encode("cp1252").ljust(20, b" ")
    return entry + bytes(14 * 24)


def fingerprint(picture, left, top):
    return hashlib.md5(picture.crop((left, top, left + SIZE, top + SIZE)).tobytes()).hexdigest()[:12]


def div255(t):
    """t / 255, rounded to the nearest, as compositors compute it."""
    t += 128
    return (t + (t >> 8)) >> 8


def drawn_over(picture, below):
    """A picture with alpha drawn over an opaque picture of its size (or a plain colour) as a compositor
    draws it: premultiplied, each product rounded to the nearest of 255ths."""
    if not isinstance(below, Image.Image):
        below = Image.new("RGB", picture.size, below)
    out = [tuple(div255(c * a) + div255(p * (255 - a)) for c, p in zip((r, g, b), under))
           for (r, g, b, a), under in zip(picture.getdata(), below.getdata())]
    drawn = Image.new("RGB", picture.size)
    drawn.putdata(out)
    return drawn


def ico_pictures(path):
    """Every image of an .ico, RGBA."""
    from PIL import IcoImagePlugin  # noqa: F401 (registers the format)

    ico = Image.open(path)
    pictures = []
    for size in sorted(ico.info.get("sizes", {ico.size})):
        ico.size = size
        pictures.append(ico.copy().convert("RGBA"))
    return pictures


def picture_at(shot, empty, pictures, square=None, tolerance=0):
    """Where one of the pictures stands in shot, a picture of a part of the screen whose picture without it
    is empty: shot must be empty with the picture drawn over it at one place, pixel for pixel (each channel
    within tolerance), and nothing else changed. square: the colour of the square window the desktop shows
    the picture in, unblended with what lies below, or None where the compositor blends it over the screen.
    Gives the top-left corner (x, y), or a text saying what was seen instead."""
    from PIL import ImageChops

    # A compositor that blends with rounding of its own may repaint what lies below off by as much, too.
    changed = ImageChops.difference(shot, empty).point(lambda v: 255 if v > tolerance else 0).getbbox()
    if changed is None:
        return "nothing over the screen"
    nearest = None  # the least of the worst differences, and where
    for picture in pictures:
        w, h = picture.size
        # Where the picture's visible part, or its whole square (a compositor may change the pixels below its
        # transparent ones by its rounding), would stand if it made the change, give or take two pixels.
        visible = picture.getchannel("A").getbbox()
        if changed[2] - changed[0] > w or changed[2] - changed[0] < visible[2] - visible[0] - 4:
            continue
        # Its opaque pixels show as they are wherever it stands: a few of them sift the places first.
        opaque = [(k % w, k // w) for k, a in enumerate(picture.getchannel("A").getdata()) if a == 255][::37]
        corners = {(changed[0] - left + dx, changed[1] - top + dy)
                   for left, top in ((0, 0), visible[:2]) for dx in range(-2, 3) for dy in range(-2, 3)}
        for x, y in sorted(corners):
            if x < 0 or y < 0 or x + w > shot.width or y + h > shot.height:
                continue
            if any(max(abs(a - b) for a, b in zip(shot.getpixel((x + px, y + py)), picture.getpixel((px, py))[:3]))
                   > tolerance for px, py in opaque):
                continue
            below = empty.crop((x, y, x + w, y + h))
            drawn = drawn_over(picture, square or below)
            # The square window whole, or (Qt 6.8 on X11 without a compositor) cut to the picture's shape: the
            # picture drawn over the square's colour where the shape's mask is set, what lay below elsewhere.
            # The mask keeps every pixel that is not wholly transparent (seen with xfwm4 on Debian 13).
            shapes = [None] if square is None else [None, 1]
            for least in shapes:
                expected = empty.copy()
                if least is None:
                    expected.paste(drawn, (x, y))
                else:
                    mask = picture.getchannel("A").point(lambda a, least=least: 255 if a >= least else 0)
                    expected.paste(Image.composite(drawn, below, mask), (x, y))
                worst = max(high for _, high in ImageChops.difference(shot, expected).getextrema())
                if worst <= tolerance:
                    return (x, y)
                if nearest is None or worst < nearest[0]:
                    nearest = (worst, x, y)
    return (f"a change of {changed[2] - changed[0]}x{changed[3] - changed[1]} at ({changed[0]}, {changed[1]})"
            " that is none of the pictures"
            + (f" (the nearest, at ({nearest[1]}, {nearest[2]}), is off by {nearest[0]})" if nearest else ""))


class Scenario:
    def __init__(self, backend, launcher, env, work, outdir, icons, log=print):
        self.b = backend
        self.launcher = launcher  # the command the menu runs
        self.env = env  # the game's environment
        self.work = work
        self.outdir = outdir
        self.drag_pictures = [p for k in range(1, 8) for p in ico_pictures(icons / f"d{k}.ico")]
        self.log = log
        self.game = None
        self.main = None  # the main window as first shown: its place stays
        self.pointer = (0, 0)
        self.button = False
        self.last_press = 0.0
        self.cells = []
        self.previews = []
        self.background = None
        self.empty = None
        self.report = {}  # title: what the player sees of that window

    # --- The game's process.
    def start_game(self):
        self.game = subprocess.Popen(
            self.b.run_as() + self.launcher,
            env=self.env,
            cwd=self.env["HOME"],
            stdout=open(self.work / "app.out", "ab"),
            stderr=open(self.work / "app.err", "ab"),
        )

    def exited_with(self, status):
        got = self.game.poll()
        if got is None:
            return False
        if got != status:
            raise Failure(f"the game ended with status {got}, not {status}")
        return True

    def stop_game(self):
        if self.game is not None and self.game.poll() is None:
            self.game.kill()
            self.game.wait()

    # --- Windows.
    def window(self, title):
        for w in self.b.windows():
            if same_title(w.title, title):
                return w
        return None

    def steady(self, test):
        """test's window, from two looks at the windows 0.1 s apart that both pass it with the window in the
        same place: a compositor may place and frame a window shown anew a moment after it first shows."""
        first = test()
        if not first:
            return None
        time.sleep(0.1)
        again = test()
        return again if again and (again.frame, again.client) == (first.frame, first.client) else None

    def find(self, title):
        w = wait_until(20, f"a window named '{title}'", lambda: self.steady(lambda: self.window(title)))
        if title not in self.report:
            w = self.kept_promises(w)
        self.note(w, title)
        return w

    def kept_promises(self, w):
        """What the backend says its desktop does with every window, checked the first time each shows."""
        # The name prompt stands where the game puts it; only the others are held to the desktop's centring.
        if "centred" in self.b.promises and w.title != PROMPT:
            def placed():
                now = self.window(w.title)
                if now is None:
                    return None
                self.says = f"frame {now.frame} (x, y, width, height) on the work area {self.b.work_area()}"
                ax, ay, aw, ah = self.b.work_area()
                x, y, fw, fh = now.frame
                return x == ax + (aw - fw) // 2 and y == ay + (ah - fh) // 2 and now

            try:
                w = wait_until(20, f"'{w.title}' to stand centred", placed)
            except Failure:
                raise Failure(f"'{w.title}' is not centred: {self.says}")
            self.log(f"'{w.title}' is centred: {self.says}")
        if "fixed-size" in self.b.promises:
            if "close" not in w.actions:
                raise Failure(f"the desktop offers no close for '{w.title}' (it offers {sorted(w.actions)})")
            for action in ("minimize", "maximize"):
                if action in w.actions:
                    raise Failure(f"the desktop offers {action} for '{w.title}'")
        return w

    def gone(self, w):
        return all(v.id != w.id for v in self.b.windows())

    def note(self, w, title=None):
        """What the player sees of a window, the first time it shows (under the title the game gives it)."""
        title = title or w.title
        if title in self.report:
            return
        area = self.b.work_area()
        main = self.report.get(MAIN)
        self.report[title] = {
            "title": w.title,
            "platform": w.platform,
            "frame": list(w.frame),
            "client": list(w.client),
            "work_area": list(area),
            # The frame's middle within a pixel of the work area's, or of the main window's frame.
            "centred": centred(w.frame, area),
            "centred_on_main_window": centred(w.frame, main["frame"]) if main and w.title != MAIN else None,
            "decoration": w.decoration,
            "actions": sorted(w.actions),
            "focus_after_click_on_main": None,
        }

    def in_front(self, title):
        """The window titled so has the focus and stands above the main window."""
        windows = self.b.windows()
        dialog = next((w for w in windows if same_title(w.title, title)), None)
        main = next((w for w in windows if same_title(w.title, MAIN)), None)
        return dialog is not None and main is not None and dialog.focused and dialog.stacking > main.stacking and dialog

    # --- Input, in the main window's pixels unless said.
    def move(self, x, y, window=None):
        wx, wy = (window or self.main).client[:2]
        self.move_screen(wx + x, wy + y)

    def move_screen(self, x, y):
        self.pointer = (x, y)
        self.b.pointer_move(x, y)

    def press(self):
        since = time.monotonic() - self.last_press
        if since < PRESS_GAP:
            time.sleep(PRESS_GAP - since)
        self.last_press = time.monotonic()
        self.b.pointer_button(True)
        self.button = True

    def release(self):
        if self.button:
            time.sleep(DROP_PAUSE if self.b.drop_pause is None else self.b.drop_pause)
        self.b.pointer_button(False)
        self.button = False

    def click(self, x, y, window=None):
        self.move(x, y, window)
        self.press()
        self.release()

    def carry_to(self, x, y):
        """In four steps from where the pointer is to a point of the main window."""
        wx, wy = self.main.client[:2]
        x0, y0 = self.pointer[0] - wx, self.pointer[1] - wy
        for step in range(1, 5):
            self.move(x0 + (x - x0) * step // 4, y0 + (y - y0) * step // 4)

    # --- Reading the main window: fingerprints of the cells, the previews and a patch of background.
    def picture(self):
        x, y, w, h = self.main.client
        # The game's own hand pointer over a ball would show in the picture: with no button held, the pointer
        # first goes to the corner of the screen, as a player's hand leaves the mouse.
        if not self.button and x <= self.pointer[0] < x + w and y <= self.pointer[1] < y + h:
            self.move_screen(0, 0)
        return self.b.window_picture(self.main)

    def read(self):
        picture = self.picture()
        if picture.size != (356, 410):
            return False
        self.cells = [fingerprint(picture, 28 + SIZE * (n % 9), 92 + SIZE * (n // 9)) for n in range(81)]
        self.previews = [fingerprint(picture, 92 + SIZE * s, 44) for s in (1, 2, 3)]
        # Left of the previews, below the toolbar: nothing but the background.
        self.background = fingerprint(picture, 0, 48)
        return True

    def balls(self):
        return sum(c != self.empty for c in self.cells)

    def board_empty(self):
        """After start-up every cell and every preview shows the same empty picture, which is not the
        background (so the window has been painted)."""
        if not self.read() or self.cells[0] == self.background:
            return False
        if any(c != self.cells[0] for c in self.cells + self.previews):
            return False
        self.empty = self.cells[0]
        return True

    def game_started(self):
        return self.read() and self.balls() == 5 and all(p != self.empty for p in self.previews)

    def remember(self):
        self.before = list(self.cells)
        self.next = list(self.previews)

    def board_as_before(self):
        return self.read() and self.cells == self.before and self.previews == self.next

    # --- Moving a ball.
    def pick_up(self, cell, what):
        """Presses on the ball and moves a little over its own cell, and waits for the ball to lift."""
        x, y = centre(cell)
        self.picked = (cell, self.cells[cell])
        self.move(x, y)
        self.press()
        self.move(x + 2, y + 2)
        self.wiggle = 0
        self.lifted_picture = getattr(self, "lifted_picture", None)
        wait_until(20, f"the ball on cell {cell + 1} to be lifted ({what})", lambda: self.lifted(x, y))
        self.lifted_now = self.cells[cell]

    def lifted(self, x, y):
        """The compositor draws the dragged ball at the pointer into the screen's pictures all through a drag.
        To see the lifted ball's cell, the pointer leaves the window (on KWin, where that puts the ball back,
        it goes to the far side of the board), once the drag has moved over it, while the button stays down: the cell must show the same picture twice, neither the ball nor an empty cell,
        and every lift after the first the same picture as the first."""
        cell, ball = self.picked
        self.wiggle = (self.wiggle + 1) % 4
        self.move(x + 2 + self.wiggle, y + 2)
        if self.b.drag_outside_puts_back():
            self.move(*centre(80 - cell if cell != 40 else 0))
        else:
            self.move(-120, 120)
        # The dragged picture follows the pointer a moment later, and where a window's pixels are those of the
        # screen (X11 without a compositor) it may still stand over the cell: the cell is read until two
        # pictures 50 ms apart agree, for a second at most.
        deadline = time.monotonic() + 1
        first = None
        while True:
            if not self.read():
                return False
            if self.cells[cell] == first:
                break
            if time.monotonic() >= deadline:
                return False
            first = self.cells[cell]
            time.sleep(0.05)
        if first in (ball, self.empty):
            return False
        if self.lifted_picture is None:
            self.lifted_picture = first
        return first == self.lifted_picture

    def drop_on(self, cell):
        x, y = centre(cell)
        self.carry_to(x, y)
        self.move(x + 1, y + 1)
        self.release()

    def moved(self, source, target, ball, run_possible):
        """The ball on the target, the previewed balls on cells that were empty (the source among them, since
        it was freed first), nothing else changed, and no cell left showing the lifted picture."""
        if not self.read() or self.lifted_now in self.cells:
            return False
        if run_possible:
            return self.cells != self.before
        if self.cells[target] != ball or self.balls() != 8:
            return False
        dropped = []
        for n, (now, was) in enumerate(zip(self.cells, self.before)):
            if n == target:
                continue
            if n == source or was == self.empty:
                if now != self.empty:
                    dropped.append(now)
            elif now != was:
                return False
        return sorted(dropped) == sorted(self.next)

    def settled(self):
        """The board after a move, changed and no longer changing: the same in two pictures 0.2 s apart (a
        window whose pixels are the screen's can be caught half painted, and a picture takes milliseconds)."""
        if not self.read() or self.lifted_now in self.cells or self.cells == self.before:
            return False
        first = list(self.cells)
        time.sleep(0.2)
        return self.read() and self.cells == first

    # --- The scenario.
    def run(self):
        self.log(self.b.describe())
        self.start_game()
        self.find(MAIN)

        # The compositor may still place and frame the new window after it first shows: its place is read
        # anew until the board shows there, and kept from then on.
        def shown():
            self.main = self.window(MAIN)
            return self.main is not None and self.board_empty()

        wait_until(20, "the empty board", shown)
        self.report.pop(MAIN, None)
        self.note(self.main)
        x, y, w, h = self.main.client
        area = self.b.work_area()
        self.log(f"the main window is {w}x{h} at ({x}, {y}) on the {area[2]}x{area[3]} work area at ({area[0]}, {area[1]})")
        if (w, h) != (356, 410):
            raise Failure(f"the main window is {w}x{h}, not 356x410")

        # GNOME 43 may show a new native window at the work area's corner and place it only when the game
        # next draws (here: New); the player sees it jump. Its place is then read anew, once.
        def started():
            now = self.window(MAIN)
            if now is not None and now.frame != self.main.frame:
                self.log(f"the main window moved from {self.main.frame[:2]} to {now.frame[:2]} when it first redrew")
                self.report[MAIN]["moved_on_first_redraw_to"] = list(now.frame)
                self.main = now
            return self.game_started()

        # A click on a window that the window manager has just mapped may not reach it yet (seen with mutter
        # 48 on X11 under load, the window drawn and centred): New is clicked again while the board stays
        # empty, which costs nothing, since New from a running game starts a new one.
        for tries_left in (3, 2, 1, 0):
            self.click(*NEW)
            try:
                wait_until(5 if tries_left else 20, "New to put five balls on the board", started)
                break
            except Failure:
                if not tries_left:
                    raise
                self.log("New put no balls on the board within 5 s; clicked again")
        self.refused_drops_and_a_move()
        self.dialogs()
        self.name_prompt()
        self.whole_game()

        # Exit: the window goes at once, and the process ends with status 0.
        self.click(*EXIT)
        main = self.main
        wait_until(20, "Exit to close the main window", lambda: self.gone(main))
        wait_until(20, "Exit to end the game", lambda: self.exited_with(0))

        # Qt 6.4's Wayland teardown could hang in a game closed a moment after it started: the game started
        # and closed by the compositor's close request a moment later, five times.
        data = self.env_path("HOME") / ".local/share/orbenza"

        def listing():
            return sorted((p.name, p.stat().st_size, p.stat().st_mtime_ns) for p in data.iterdir())

        for round in range(1, 6):
            self.start_game()
            w = self.find(MAIN)
            time.sleep(0.3)
            before = listing()
            self.b.request_close(w)
            wait_until(20, f"the game started anew to end on the compositor's close request ({round})",
                       lambda: self.exited_with(0))
            if listing() != before:
                raise Failure(f"the compositor's close request wrote to the data folder: {before} became {listing()}")
        self.log(f"PASS: a whole game under {self.b.describe()}")

    def refused_drops_and_a_move(self):
        """Put back wherever a drop is refused, then a move: a ball with an empty neighbour, and another
        ball."""
        source = target = None
        for n in range(81):
            if self.cells[n] != self.empty:
                for m in neighbours(n):
                    if source is None and self.cells[m] == self.empty:
                        source, target = n, m
        if source is None:
            raise Failure("no ball has an empty neighbour")
        other = next(n for n in range(81) if self.cells[n] != self.empty and n != source)
        self.remember()
        corner = self.b.drag_icon_hotspot_note()
        placement = "centred on the pointer" if corner == (-16, -16) else f"its top-left corner at {corner} from the pointer"

        def dragged_picture_placed(empty):
            px, py = self.pointer
            self.drag_shot = self.b.region(px - 48, py - 48, 96, 96)
            got = picture_at(self.drag_shot, empty, self.drag_pictures, self.b.drag_backdrop(), self.b.drag_tolerance)
            self.drag_seen = got if isinstance(got, str) else (got[0] - 48, got[1] - 48)
            return self.drag_seen == corner

        def put_back(what, x, y):
            if what == "the screen outside the window":
                # That part of the screen as it is without the drag.
                wx, wy = self.main.client[:2]
                empty = self.b.region(wx + x - 48, wy + y - 48, 96, 96)
            self.pick_up(source, f"before a release over {what}")
            self.carry_to(*centre(target))
            self.carry_to(x, y)
            if what == "the screen outside the window":
                self.drag_seen = None
                try:
                    wait_until(20, "the dragged ball", lambda: dragged_picture_placed(empty))
                except Failure:
                    # The part of the screen around the pointer, with and without the dragged ball.
                    self.outdir.mkdir(parents=True, exist_ok=True)
                    self.drag_shot.save(self.outdir / f"e2e-{self.b.name}-drag.png")
                    empty.save(self.outdir / f"e2e-{self.b.name}-drag-empty.png")
                    raise Failure(f"the dragged ball does not show {placement}: it is at {self.drag_seen} from the"
                                  f" pointer (e2e-{self.b.name}-drag.png, e2e-{self.b.name}-drag-empty.png)")
                self.log(f"the dragged ball shows {placement}")
                self.report_drag = {"corner_from_pointer": list(corner)}
            self.release()
            wait_until(20, f"the ball to be back after a release over {what}", self.board_as_before)

        put_back("an occupied cell", *centre(other))
        put_back("a preview", 140, 60)
        put_back("the window's background", 10, 250)
        put_back("the status bar", 100, 397)
        put_back("the toolbar's About button", *ABOUT_BUTTON)
        # Left of the window, or right of it where the window stands near the screen's left edge.
        outside = -150 if self.main.client[0] >= 200 else self.main.client[2] + 150
        put_back("the screen outside the window", outside, 200)
        # Neither the release over the status bar nor that over About opened a window.
        if self.window(PROMPT):
            raise Failure("the release over the status bar opened the name prompt")
        if self.window(ABOUT):
            raise Failure("the release over the toolbar opened the About window")
        # A plain click on the ball: pressed and released on the spot.
        self.move(*centre(source))
        self.press()
        self.release()
        wait_until(20, "the ball to stay after a plain click", self.board_as_before)
        self.log("PASS: every refused drop put the ball back")

        # The move onto the empty neighbour; a run of five can only form when five of the eight balls in play
        # share a colour, and then only the end of the drag is checked.
        ball = self.cells[source]
        counts = collections.Counter(c for c in self.before + self.next if c != self.empty)
        run_possible = any(k >= 5 for k in counts.values())
        self.pick_up(source, "for the move")
        self.drop_on(target)
        wait_until(20, f"the ball to move from cell {source + 1} to {target + 1} and three balls to drop",
                   lambda: self.moved(source, target, ball, run_possible))
        self.log(f"PASS: the ball moved from cell {source + 1} to {target + 1} and the previews dropped in")

    def open_over_main(self, at, title, activation=False):
        """A click on the main window opens the window title, which takes the focus in front of the main
        window.

        With activation, the blocked main window is then clicked on its New button, which starts nothing:
        the compositor may raise and focus the main window, and title must come back in front of it with the
        focus, the same size and in the same place, and stay so, never marked urgent; once under each value of
        the compositor's setting for a window that asks for the focus."""
        self.remember()
        self.click(*at)
        self.find(title)
        dialog = wait_until(20, f"'{title}' to take the focus", lambda: self.steady(lambda: self.in_front(title)))
        self.keep_screen(title)
        if not activation:
            return dialog
        shown_at = dialog.client
        # The dialog's own pixels where the backend can read them: a compositor on a loaded machine may lag
        # behind on the screen, with the dialog itself long drawn.
        shown_picture = self.b.window_picture(dialog)
        shown = shown_picture.tobytes()
        # A click under each value of the compositor's setting, then, under its default, the main window asked
        # for through the desktop, as a task bar or a pager does (where the backend can ask so).
        settings = self.b.activation_settings()
        asks = [(setting, "click") for setting in settings]
        if "task-bar" in self.b.promises:
            asks.append((settings[0], "task bar"))
        for setting, ask in asks:
            if setting is not None:
                self.b.use_activation_setting(setting)
            parts = [p for p in (setting, None if ask == "click" else "as a task bar asks") if p]
            how = f" ({', '.join(parts)})" if parts else ""
            if ask == "click":
                self.click(*NEW)
            else:
                self.b.activate(self.window(MAIN))
            dialog = wait_until(20, f"'{title}' to come back to the front with the focus after a click on the main window{how}",
                                lambda: self.steady(lambda: self.in_front(title)))
            if dialog.client != shown_at:
                raise Failure(f"'{title}' came back at {dialog.client} (x, y, width, height), not at {shown_at} as first shown{how}")
            # With all it showed: the text, the focus frame, a name being typed. A text cursor blinks, so the
            # picture is taken until it matches.
            try:
                wait_until(20, f"'{title}' to show what it showed before the click{how}",
                           lambda: self.b.window_picture(dialog).tobytes() == shown)
            except Failure as failure:
                self.outdir.mkdir(parents=True, exist_ok=True)
                shown_picture.save(self.outdir / f"e2e-{self.b.name}-dialog-before.png")
                self.b.window_picture(dialog).save(self.outdir / f"e2e-{self.b.name}-dialog-after.png")
                raise Failure(f"{failure} (e2e-{self.b.name}-dialog-before.png, e2e-{self.b.name}-dialog-after.png)") from None
            # Once back, it stays: no further round of going and coming.
            time.sleep(1)
            now = self.in_front(title)
            if not now or now.id != dialog.id:
                raise Failure(f"'{title}' did not stay in front after a click on the main window{how}")
            if now.urgent:
                raise Failure(f"'{title}' is marked urgent after a click on the main window{how}")
            if ask == "click" and self.report[title]["focus_after_click_on_main"] is None:
                focused = next((w.title for w in self.b.windows() if w.focused), None)
                self.report[title]["focus_after_click_on_main"] = focused
        return dialog

    def keep_screen(self, what):
        """With ORBENZA_DESKTOP_PICTURES=DIR, the whole screen as the player sees it now, kept in DIR (to look at
        a desktop's face of the game; the test checks nothing in it)."""
        folder = os.environ.get("ORBENZA_DESKTOP_PICTURES")
        if folder:
            name = "".join(c if c.isalnum() else "-" for c in what.strip()).strip("-").lower()
            pathlib.Path(folder).mkdir(parents=True, exist_ok=True)
            self.b.screenshot().save(pathlib.Path(folder) / f"{self.b.name}-{name}.png")

    def dialogs(self):
        """The high scores and About: each closes by its button; then, opened again, by Escape when it should
        (the high scores, which have no cancel button, stay open on it), and by the compositor's close
        request. None of it changes the board."""
        for title, at, button, escape_closes in (
            (SCORES, SCORES_BUTTON, (100, 292), False),
            (ABOUT, ABOUT_BUTTON, (98, 123), True),
        ):
            dialog = self.open_over_main(at, title)
            x, y, w, h = dialog.client
            self.log(f"'{title}' is {w}x{h} at ({x}, {y})")
            self.click(*button, window=dialog)
            wait_until(20, f"'{title}' to close by its button", lambda: self.gone(dialog))
            dialog = self.open_over_main(at, title, activation=True)
            self.b.key("Escape")
            if escape_closes:
                wait_until(20, f"'{title}' to close on Escape", lambda: self.gone(dialog))
                dialog = self.open_over_main(at, title, activation=True)
            else:
                time.sleep(0.2)
                if not self.window(title):
                    raise Failure(f"'{title}' closed on Escape")
            self.b.request_close(dialog)
            wait_until(20, f"'{title}' to close on the compositor's close request", lambda: self.gone(dialog))
            wait_until(20, f"the board to be as it was after '{title}'", self.board_as_before)
        self.log("PASS: the high scores and the About window came back to the front with the focus when the main"
                 " window was clicked, and closed by their buttons and the compositor, About by Escape too")

    def name_prompt(self):
        """Each time after clicks on the main window: typed text and Return, so the name the score file shows
        at the end was typed into the prompt shown anew; then typed text and Escape, which keeps the name."""
        dialog = self.open_over_main(STATUS_NAME, PROMPT, activation=True)
        self.b.key_sequence([("key", "ctrl+a"), ("text", NAME), ("key", "Return")])
        wait_until(20, "Return to close the name prompt", lambda: self.gone(dialog))
        dialog = self.open_over_main(STATUS_NAME, PROMPT, activation=True)
        self.b.key_sequence([("text", "Nobody"), ("key", "Escape")])
        wait_until(20, "Escape to close the name prompt", lambda: self.gone(dialog))
        wait_until(20, "the board to be as it was after the name prompt", self.board_as_before)
        self.log("PASS: the name prompt took a typed name with Return and was dismissed with Escape")

    def whole_game(self):
        """New, then moves to a full board. Until the game has scored, each move is the one that earns the
        most points, or else makes the longest line of one colour, so that a run forms; after that each move
        completes nothing, so that the board fills. On the way, once a ball that can move cannot reach some
        empty cell, it is dropped there and must come back."""
        self.click(*NEW)
        wait_until(20, "New to start the whole game", self.game_started)
        expected = 0
        unreachable = None
        moves = 0
        if not self.read():
            raise Failure("cannot read the window")
        while self.balls() < 81:
            moves += 1
            if moves > 200:
                raise Failure("no full board after 200 moves")
            if unreachable is None:
                unreachable = self.drop_on_unreachable()
            best = None
            best_points, best_longest = -1, 0
            for n in range(81):
                colour = self.cells[n]
                if colour == self.empty:
                    continue
                for m in reachable(self.cells, self.empty, n):
                    total, longest = measure_runs(self.cells, m, colour, n)
                    p = points(total)
                    if expected > 0:
                        # Scored once: now the board is filled as fast as it goes, with moves that complete nothing.
                        if p == 0:
                            best, best_points = (n, m), 0
                            break
                        if best is None:
                            best, best_points = (n, m), p
                    elif p > best_points or (p == best_points and longest > best_longest):
                        best, best_points, best_longest = (n, m), p, longest
                if expected > 0 and best_points == 0:
                    break
            if best is None:
                raise Failure("no ball can move")
            expected += best_points
            self.remember()
            n, m = best
            self.pick_up(n, f"move {moves}")
            self.drop_on(m)
            wait_until(30, f"move {moves} (cell {n + 1} to {m + 1}) to settle", self.settled)
            # A run the move completed has vanished, the moved ball with it.
            if best_points > 0 and self.cells[m] != self.empty:
                raise Failure(f"move {moves} to cell {m + 1} should have completed a run")
        self.log(f"the board is full after {moves} moves; expected score {expected}")
        if unreachable is None:
            raise Failure("no ball was ever cut off from an empty cell in the whole game")
        self.log(unreachable)
        results = self.env_path("HOME") / ".local/share/orbenza/Results.obz"
        wait_until(20, "Results.obz to hold the table", lambda: results.is_file() and results.stat().st_size == 360)
        want = score_file_bytes(expected, NAME)
        got = results.read_bytes()
        if got != want:
            raise Failure(f"Results.obz holds {got.hex()}, not {want.hex()}")
        self.log(f"PASS: a whole game played to a full board; Results.obz holds {expected} points for {NAME}")

    def drop_on_unreachable(self):
        """A ball that can move dropped on an empty cell it cannot reach, which must leave the board as it
        was; None while there is no such ball."""
        for n in range(81):
            if self.cells[n] == self.empty:
                continue
            reach = set(reachable(self.cells, self.empty, n))
            if not reach:
                continue
            for e in range(81):
                if self.cells[e] == self.empty and e not in reach:
                    self.remember()
                    self.pick_up(n, "before a drop on an unreachable cell")
                    self.drop_on(e)
                    wait_until(20, f"the ball to be back after a drop on unreachable cell {e + 1}", self.board_as_before)
                    return f"the ball on cell {n + 1} came back from unreachable cell {e + 1}"
        return None

    def env_path(self, name):
        import pathlib

        return pathlib.Path(self.env[name])

    def write_report(self):
        self.outdir.mkdir(parents=True, exist_ok=True)
        report = {
            "desktop": self.b.describe(),
            "drag": getattr(self, "report_drag", None),
            "windows": list(self.report.values()),
        }
        (self.outdir / "desktop-report.json").write_text(json.dumps(report, indent=2, ensure_ascii=False) + "\n")
