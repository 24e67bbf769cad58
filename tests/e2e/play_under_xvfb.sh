#!/usr/bin/env bash
# play_under_xvfb.sh: the end-to-end test: the real game under Xvfb, driven by real mouse input from xdotool.
#
#   play_under_xvfb.sh ORBENZA PROBE ICONS OUTDIR [move|missing-pictures]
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

# --- The display: Xvfb picks a free one and writes its number when it is up,
# unless ORBENZA_XVFB_DISPLAY names the number to use.
if [ -n "${ORBENZA_XVFB_DISPLAY:-}" ]; then
    Xvfb ":$ORBENZA_XVFB_DISPLAY" -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log" &
    xvfb_pid=$!
    echo "$ORBENZA_XVFB_DISPLAY" >"$work/display"
    wait_until 20 "Xvfb to start" test -e "/tmp/.X11-unix/X$ORBENZA_XVFB_DISPLAY"
else
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    wait_until 20 "Xvfb to start" test -s "$work/display"
fi
export DISPLAY=:$(head -n 1 "$work/display")
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- The game, in a folder of its own with no score file.
mkdir "$work/play"
[ "$mode" = move ] && cp -r "$icons" "$work/play/icons"
(cd "$work/play" && exec "$orbenza") >"$work/app.out" 2>"$work/app.err" &
APP_PID=$!

wid=$(timeout 20 xdotool search --sync --name '^Orbenza for Windows$' 2>/dev/null | head -n 1)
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

# --- New: five balls and three previewed ones.
xdotool mousemove --window "$wid" 61 19 click 1
wait_until 20 "New to put five balls on the board" game_started

# --- The drags, with real button and pointer events.
refused_drops_and_a_move

# --- Exit ends the game at once.
xdotool mousemove --window "$wid" 20 19 click 1
wait_until 20 "Exit to end the game" exited_with 0
echo "PASS: a ball was dragged to cell $TARGET_CELL and the game ended on Exit"
