#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# play_under_wm.sh: the real game on Xvfb under a real X11 window manager (xfwm4 or mutter), driven by real input from xdotool.
#
#   play_under_wm.sh ORBENZA PROBE ICONS OUTDIR xfwm4|mutter
#
# Starts the window manager on a D-Bus session of its own (xfwm4 without its
# compositor, for its settings daemon; mutter in its X11 mode, as GNOME on
# Xorg runs it) on a fresh Xvfb display, and the game in a fresh folder, and
# checks what the window manager makes of its windows:
# - the main window's frame (from _NET_FRAME_EXTENTS) stands in the middle of
#   the screen, and the window manager offers neither minimise nor maximise
#   (_NET_WM_ALLOWED_ACTIONS), but close;
# - the high scores, the About window and the name prompt: each opens above
#   the main window with the focus (_NET_ACTIVE_WINDOW, the X input focus);
#   the first two with their frames in the middle of the screen. A click on
#   the main window, and the main window asked for through the window manager
#   (as a task bar or a pager does), leave each in front with the focus.
#   Each is closed
#   its own way: Close, the window manager's close box, Esc;
# - the close box of the main window ends the game with status 0, as Exit
#   does, and writes nothing.
#
# Every step waits on what the display shows, with a deadline. Exit status 77
# (skipped) when Xvfb, xdotool, the window manager, wmctrl, xprop, xwininfo,
# ImageMagick's import or dbus-run-session is missing. ORBENZA_XVFB_DISPLAY=N runs Xvfb on display :N.
set -uo pipefail

orbenza=$1
probe=$2
icons=$3
outdir=$4
wm=$5
mode=$wm
case $wm in
xfwm4) wm_command=(xfwm4 --compositor=off) ;;
mutter) wm_command=(mutter --x11 --replace --sm-disable) ;;
*)
    echo "unknown window manager: $wm" >&2
    exit 2
    ;;
esac

for tool in Xvfb xdotool "$wm" wmctrl xprop xwininfo import dbus-run-session; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
# mutter's X11 mode is on its way out of GNOME; a mutter built without it
# has nothing to show here.
if [ "$wm" = mutter ] && ! mutter --help 2>&1 | grep -q -- '--x11'; then
    echo "SKIP: this mutter has no X11 mode"
    exit 77
fi

work=$(mktemp -d)
xvfb_pid=
wm_pid=
APP_PID=
finish() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
    # The window manager's end ends its D-Bus session, and the settings
    # daemon the session started with it.
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "${session_pid:-}" ] && wait "$session_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/board.sh"

# --- The display.
start_xvfb
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
# The window manager's settings and caches, and the game's runtime folder,
# stay in the scratch folder; no accessibility bus is started.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- The window manager, on a D-Bus session of its own; wm_pid is its own.
dbus-run-session -- bash -c 'echo $$ >"$1"; shift; exec "$@"' wm "$work/wm.pid" "${wm_command[@]}" \
    >"$work/wm.log" 2>&1 &
session_pid=$!
wait_until 20 "$wm to start" test -s "$work/wm.pid"
wm_pid=$(cat "$work/wm.pid")
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 20 "$wm to manage the screen" wm_running

# --- The game, in a folder of its own with no score file.
mkdir "$work/play"
cp -r "$icons" "$work/play/icons"
(cd "$work/play" && exec "$orbenza") >"$work/app.out" 2>"$work/app.err" &
APP_PID=$!
# The game's own windows, found by its process as well as by their titles:
# mutter from 44 on draws the frames in a client of its own, whose frame
# windows carry the titles of the windows they hold.
game_window() { xdotool search --all --pid "$APP_PID" --name "$1" 2>/dev/null | head -n 1; }
# find_window TITLE: waits up to 20 s for the game's window TITLE (a pattern) and says its id.
find_window() {
    local deadline=$((SECONDS + 20)) found
    until found=$(game_window "$1") && [ -n "$found" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
    echo "$found"
}
wid=$(find_window '^Orbenza for Windows$')
[ -n "$wid" ] || fail "no window named Orbenza for Windows"
# What is checked here is the window manager's part; the board is read off
# the window itself, so that a compositor slow to show it cannot fail the run.
WINDOW_PIXELS=own
wait_until 20 "the empty board" board_empty

read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"

# The client area's place on the screen (xdotool's geometry counts the frame
# twice under a reparenting window manager; xwininfo's does not).
client_geometry() {
    eval "$(xwininfo -id "$1" | sed -n \
        -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/C_X=\1/p' \
        -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/C_Y=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)/C_W=\1/p' -e 's/^ *Height: *\([0-9]*\)/C_H=\1/p')"
}
# frame_extents WINDOW-ID: F_LEFT F_RIGHT F_TOP F_BOTTOM from _NET_FRAME_EXTENTS.
frame_extents() {
    local extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
    [ -n "$extents" ] || return 1
    IFS=, read -r F_LEFT F_RIGHT F_TOP F_BOTTOM <<<"$extents"
}
# frame_centred WINDOW-ID WIDTH HEIGHT: the window's client area is WIDTH x
# HEIGHT and its frame stands in the middle of the screen, the odd pixel
# left and above. Sets CENTRED_SAYS to what was found.
frame_centred() {
    frame_extents "$1" || { CENTRED_SAYS="no _NET_FRAME_EXTENTS"; return 1; }
    client_geometry "$1"
    local fw=$((C_W + F_LEFT + F_RIGHT)) fh=$((C_H + F_TOP + F_BOTTOM))
    local fx=$((C_X - F_LEFT)) fy=$((C_Y - F_TOP))
    local x=$(((screen_w - fw) / 2)) y=$(((screen_h - fh) / 2))
    CENTRED_SAYS="client ${C_W}x$C_H, frame ${fw}x$fh at ($fx, $fy) (extents $F_LEFT,$F_RIGHT,$F_TOP,$F_BOTTOM); centred on ${screen_w}x$screen_h: ($x, $y)"
    [ "$C_W" -eq "$2" ] && [ "$C_H" -eq "$3" ] && [ "$fx" -eq "$x" ] && [ "$fy" -eq "$y" ]
}
# centred WINDOW-ID WIDTH HEIGHT NAME: waits for the frame to stand centred.
centred() {
    local deadline=$((SECONDS + 20))
    until frame_centred "$1" "$2" "$3"; do
        [ "$SECONDS" -ge "$deadline" ] && fail "$4 is not centred: $CENTRED_SAYS"
        sleep 0.05
    done
    echo "$4: $CENTRED_SAYS"
}

# The window with the focus: the window manager's word and the X server's.
active_window() { printf '%d\n' "$(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')"; }
# in_front DIALOG: the dialog is active, has the X input focus and stands
# above the main window in the window manager's stacking order. Sets
# FRONT_SAYS to what was found.
in_front() {
    local active focus stacking main_at dialog_at
    active=$(active_window)
    focus=$(xdotool getwindowfocus 2>/dev/null)
    stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr -d ' ' | tr ',' '\n')
    main_at=$(grep -nx "$(printf '0x%x' "$wid")" <<<"$stacking" | cut -d: -f1)
    dialog_at=$(grep -nx "$(printf '0x%x' "$1")" <<<"$stacking" | cut -d: -f1)
    FRONT_SAYS="active $active, focus $focus, main window $wid at $main_at, dialog $1 at $dialog_at from the bottom"
    [ "$active" = "$1" ] && [ "$focus" = "$1" ] &&
        [ -n "$main_at" ] && [ -n "$dialog_at" ] && [ "$dialog_at" -gt "$main_at" ]
}
# front WHAT DIALOG: waits for the dialog to be in front.
front() {
    local deadline=$((SECONDS + 20))
    until in_front "$2"; do
        [ "$SECONDS" -ge "$deadline" ] && fail "waited 20s for $1: $FRONT_SAYS"
        sleep 0.05
    done
}
# stays_in_front DIALOG NAME: a click on the main window's background, then
# the main window asked for through the window manager, as a task bar or a
# pager does (_NET_ACTIVE_WINDOW): each time the dialog must stay in front or
# come back to it, with the focus.
stays_in_front() {
    front "$2 to open in front with the focus" "$1"
    xdotool mousemove --window "$wid" 10 60 click 1
    # The window manager's answer cannot be waited on, only what it leaves:
    # it is given a moment to act, wrongly or not, before the check.
    sleep 0.2
    front "$2 to stay in front after a click on the main window" "$1"
    wmctrl -i -a "$wid"
    sleep 0.2
    front "$2 to stay in front when a task bar asks for the main window" "$1"
    echo "$2 stays in front with the focus"
}
# open_window X Y TITLE: clicks the main window at X,Y and waits for the window TITLE.
open_window() {
    xdotool mousemove --window "$wid" "$1" "$2" click 1
    dialog=$(find_window "^$3\$")
    [ -n "$dialog" ] || fail "no window named '$3' after a click at $1,$2"
}
gone() { [ -z "$(game_window "^$1\$")" ]; }

# --- The main window.
centred "$wid" 356 410 "the main window"
actions=$(xprop -id "$wid" _NET_WM_ALLOWED_ACTIONS)
echo "$actions"
grep -q _NET_WM_ACTION_CLOSE <<<"$actions" || fail "the window manager offers no close"
for action in MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
    ! grep -q "_NET_WM_ACTION_$action" <<<"$actions" || fail "the window manager offers $action"
done

# --- The high scores, closed by Close.
open_window 95 19 "Orbenza - High Scores "
centred "$dialog" 206 314 "the high scores window"
stays_in_front "$dialog" "the high scores window"
xdotool mousemove --window "$dialog" 100 292 click 1
wait_until 20 "the high scores window to close" gone "Orbenza - High Scores "

# --- About, closed by the window manager's close box.
open_window 136 19 "Orbenza - About"
centred "$dialog" 202 146 "the About window"
stays_in_front "$dialog" "the About window"
wmctrl -i -c "$dialog"
wait_until 20 "the About window to close by its close box" gone "Orbenza - About"

# --- The name prompt, left with Esc.
open_window 20 397 "Player Name"
stays_in_front "$dialog" "the name prompt"
xdotool key --window "$dialog" Escape
wait_until 20 "the name prompt to close on Esc" gone "Player Name"

# --- The close box ends the game as Exit does, and writes nothing.
# The window manager hands the focus back some time after the prompt has
# gone; the check is a function, so each try reads the active window anew.
main_active() { [ "$(active_window)" = "$wid" ]; }
wait_until 20 "the main window to take the focus again" main_active
find "$work/play" -newer "$work/play/icons" -printf '%P %s %T@\n' | sort >"$work/before"
wmctrl -i -c "$wid"
wait_until 20 "the close box to end the game" exited_with 0
find "$work/play" -newer "$work/play/icons" -printf '%P %s %T@\n' | sort >"$work/after"
cmp -s "$work/before" "$work/after" || fail "closing wrote to the game's folder: $(diff "$work/before" "$work/after" | tr '\n' ' ')"
echo "PASS: under $wm the windows were centred frame and all, offered no minimise or maximise, each dialog stayed in front with the focus, and the close box ended the game"
