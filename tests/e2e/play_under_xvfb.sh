#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# play_under_xvfb.sh: the end-to-end test: the real game under Xvfb, driven by real mouse input from xdotool.
#
#   play_under_xvfb.sh ORBENZA PROBE ICONS OUTDIR [move|missing-pictures|dialogs]
#
# move: starts the game in a fresh folder holding icons/ and presses New.
# Drags a ball over the board and releases it over the toolbar, then drags
# it again and cancels with Esc: each time the board must end as it was and
# the next drag must lift the ball again. Then drags it onto an empty
# neighbouring cell and checks from the window's pixels that the ball moved,
# that the previewed balls dropped and that the lifted picture showed during
# the drag; then presses Exit.
# missing-pictures: starts it in a folder without icons/ and checks that it
# says which file is missing, shows no board and ends with status 1.
# dialogs: starts the game as for move, checks that the main window stands
# in the middle of the screen, then opens the high scores and the About
# window from the toolbar and checks that each opens in the middle of the
# screen too (there is no window manager, so no frame: the client area is
# centred), then closes them with their buttons and presses Exit.
#
# Every step waits on what the window shows, with a deadline, never on a
# fixed pause. Exit status 77 (skipped) when Xvfb or xdotool is missing.
# ORBENZA_XVFB_DISPLAY=N runs Xvfb on display :N instead of a free one.
set -uo pipefail

orbenza=$1
probe=$2
icons=$3
outdir=$4
mode=${5:-move}

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=
APP_PID=
finish() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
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
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- The game, in a folder of its own with no score file.
mkdir "$work/play"
[ "$mode" != missing-pictures ] && cp -r "$icons" "$work/play/icons"
(cd "$work/play" && exec "$orbenza") >"$work/app.out" 2>"$work/app.err" &
APP_PID=$!

# Only a window that is mapped: one found before it shows can neither take
# the focus (X refuses it, and xdotool ends with BadMatch) nor a click.
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orbenza for Windows$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || fail "no window named Orbenza for Windows"

if [ "$mode" = missing-pictures ]; then
    grep -q 'icons/1.ico' "$work/app.err" || fail "standard error does not name icons/1.ico"
    grep -q 'No such file or directory' "$work/app.err" || fail "standard error gives no reason"
    # What shows is the message box, not the board.
    geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
    [ "$geometry" != 356x410 ] || fail "the main window showed"
    xdotool windowfocus --sync "$wid" key Return
    wait_until 20 "the game to end" exited_with 1
    echo "PASS: the missing picture was reported and the game ended with status 1"
    exit 0
fi

wait_until 20 "the empty board" board_empty

if [ "$mode" = dialogs ]; then
    read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
    # centred WINDOW-ID WIDTH HEIGHT NAME: the window is WIDTH x HEIGHT and
    # stands in the middle of the screen, the odd pixel left and above.
    centred() {
        local x y
        eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/W_/')"
        x=$(((screen_w - $2) / 2))
        y=$(((screen_h - $3) / 2))
        echo "$4 is ${W_WIDTH}x$W_HEIGHT at ($W_X, $W_Y); centred on ${screen_w}x$screen_h: ($x, $y)"
        [ "$W_WIDTH" -eq "$2" ] && [ "$W_HEIGHT" -eq "$3" ] || fail "$4 is ${W_WIDTH}x$W_HEIGHT, not $2x$3"
        [ "$W_X" -eq "$x" ] && [ "$W_Y" -eq "$y" ] || fail "$4 is at ($W_X, $W_Y), not centred at ($x, $y)"
    }
    # open_dialog X Y TITLE: clicks the toolbar at X,Y and waits for the window TITLE.
    open_dialog() {
        xdotool mousemove --window "$wid" "$1" "$2" click 1
        dialog=$(timeout 20 xdotool search --sync --onlyvisible --name "^$3\$" 2>/dev/null | head -n 1)
        [ -n "$dialog" ] || fail "no window named '$3' after a click at $1,$2"
    }
    gone() { ! xdotool search --name "^$1\$" >/dev/null 2>&1; }
    centred "$wid" 356 410 "the main window"

    open_dialog 95 19 "Orbenza - High Scores "
    centred "$dialog" 206 314 "the high scores window"
    xdotool mousemove --window "$dialog" 100 292 click 1 # Close
    wait_until 20 "the high scores window to close" gone "Orbenza - High Scores "

    open_dialog 136 19 "Orbenza - About"
    centred "$dialog" 202 146 "the About window"
    xdotool mousemove --window "$dialog" 98 123 click 1 # OK
    wait_until 20 "the About window to close" gone "Orbenza - About"

    xdotool mousemove --window "$wid" 20 19 click 1
    wait_until 20 "Exit to end the game" exited_with 0
    echo "PASS: the main window, the high scores and the About window opened centred on the screen"
    exit 0
fi

# --- New: five balls and three previewed ones.
xdotool mousemove --window "$wid" 61 19 click 1
wait_until 20 "New to put five balls on the board" game_started

# --- The drags, with real button and pointer events.
refused_drops_and_a_move

# --- Exit ends the game at once.
xdotool mousemove --window "$wid" 20 19 click 1
wait_until 20 "Exit to end the game" exited_with 0
echo "PASS: a ball was dragged to cell $TARGET_CELL and the game ended on Exit"
