#!/usr/bin/env bash
# play_under_sway.sh: the Wayland end-to-end test: the real game as a native Wayland client under headless
# sway, driven by real pointer input through the compositor (a virtual pointer of our own) and real keys
# (wtype), and read back from the compositor's own pictures of the screen (grim).
#
#   play_under_sway.sh ORBENZA PROBE VIRTUAL-POINTER ICONS OUTDIR
#
# In one session of the compositor: the main window as sway places it; New; a ball dragged and put back
# wherever a drop is refused (an occupied cell, the window's background, the status bar, the toolbar, a
# preview, outside the window, a plain click on it) with the dragged picture's place under the pointer
# checked on the way, then a move with the previews dropping in; the name prompt answered with typed text
# and Return, and once more dismissed with Escape; the high scores and the About window, each closed by its
# button, by Escape and by the compositor's close request, and each keeping the front and the focus while
# the blocked main window is clicked; then a new game played to a full board (with a drop on an
# unreachable cell on the way), after which Results.obz must hold that game under the typed name, byte for
# byte; last Exit.
#
# The drags and the whole game are those of the Xvfb and Wine tests (tests/e2e/board.sh,
# tests/wine/game.sh): here a small stand-in for xdotool turns their pointer steps into the virtual
# pointer's, and the window is read from grim's picture of its place on the screen, which sway's tree
# gives. sway refuses to run as root: as root the test runs itself again in a user namespace of its own,
# as an ordinary user there, which changes nothing on the machine.
#
# Exit status 77 (skipped), with one SKIP line, when sway, its tools or the virtual pointer are missing, or
# when it runs as root on a machine without user namespaces.
set -uo pipefail

orbenza=$1
window_probe=$2
virtual_pointer=$3
icons=$4
outdir=$5
# Absolute, since the game starts in a folder of its own.
for var in orbenza window_probe virtual_pointer icons outdir; do
    [ -n "${!var}" ] && printf -v "$var" '%s' "$(realpath -m "${!var}")"
done

skip() {
    echo "SKIP: $*"
    exit 77
}
[ -n "$virtual_pointer" ] && [ -x "$virtual_pointer" ] ||
    skip "the virtual pointer was not built (libwayland-dev and libwayland-bin are needed for it)"
for tool in sway swaymsg wtype grim jq iconv; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
if [ "$(id -u)" -eq 0 ]; then
    # Inside, the caller's root is user 1000: its files are that user's, and sway runs.
    unshare --user --map-user=1000 --map-group=1000 true 2>/dev/null ||
        skip "sway does not run as root, and this machine gives no user namespace to run it as another user"
    exec unshare --user --map-user=1000 --map-group=1000 bash "$0" "$@"
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
mode=sway
wid=
APP_PID=
sway_pid=
pointer_pid=
finish() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
    [ -n "$pointer_pid" ] && kill "$pointer_pid" 2>/dev/null && wait "$pointer_pid" 2>/dev/null
    [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

source "$root/tests/e2e/board.sh"
source "$root/tests/wine/game.sh"
# The compositor hands over every pointer step; no pause is needed between them.
E2E_STEP_PAUSE=0
# The whole screen too, for a failure before the game's window is found or after it has gone.
on_failure() {
    [ -n "${WAYLAND_DISPLAY:-}" ] || return 0
    mkdir -p "$outdir"
    grim "$outdir/e2e-sway-screen.png" 2>/dev/null && echo "the screen as it was: $outdir/e2e-sway-screen.png"
}

# --- The compositor: headless, no input device of its own, drawing in memory; one 1024 x 768 output.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI QT_WAYLAND_DISABLE_WINDOWDECORATION
SCREEN_W=1024
SCREEN_H=768
cat >"$work/sway.conf" <<EOF
output HEADLESS-1 mode ${SCREEN_W}x$SCREEN_H position 0 0
xwayland disable
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
sway_up() {
    kill -0 "$sway_pid" 2>/dev/null || fail "sway ended at start-up"
    compgen -G "$XDG_RUNTIME_DIR/wayland-*.lock" >/dev/null && compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null
}
wait_until 20 "sway to start" sway_up
lock=$(compgen -G "$XDG_RUNTIME_DIR/wayland-*.lock" | head -n 1)
export WAYLAND_DISPLAY
WAYLAND_DISPLAY=$(basename "${lock%.lock}")
export SWAYSOCK
SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n 1)
wait_until 20 "sway to answer" swaymsg -q -t get_version
echo "sway $(swaymsg -t get_version | jq -r .human_readable) on $WAYLAND_DISPLAY"

# --- The pointer: one virtual device for the whole test, fed a command a line.
coproc POINTER { exec "$virtual_pointer" "$SCREEN_W" "$SCREEN_H" 2>"$work/pointer.log"; }
pointer_pid=$POINTER_PID
POINTER_X=0
POINTER_Y=0
pointer() {
    local answer
    echo "$*" >&"${POINTER[1]}" || fail "the virtual pointer has gone (before '$*')"
    read -r -t 20 answer <&"${POINTER[0]}" || fail "the virtual pointer did not answer '$*'"
    [ "$answer" = ok ] || fail "the virtual pointer: $answer"
}
read -r -t 20 answer <&"${POINTER[0]}" && [ "$answer" = ok ] || fail "the virtual pointer did not start: ${answer:-}"
pointer_to() {
    POINTER_X=$1
    POINTER_Y=$2
    pointer move "$1" "$2"
}

# --- The windows, from sway's tree. window_named TITLE: the window's id, or nothing.
window_named() {
    swaymsg -t get_tree | jq -r --arg title "$1" '.. | objects | select(.name? == $title and .pid? != null) | .id' |
        head -n 1
}
# find_window TITLE: sets FOUND to that window's id, waiting for it with a deadline.
find_window() {
    local deadline=$((SECONDS + 20))
    FOUND=
    until FOUND=$(window_named "$1") && [ -n "$FOUND" ]; do
        [ "$SECONDS" -ge "$deadline" ] && fail "no window named '$1'"
        sleep 0.05
    done
}
window_gone() { [ -z "$(window_named "$1")" ]; }
# window_geometry ID: sets GEOMETRY to "X Y WIDTH HEIGHT" of the window's content on the screen, without
# sway's frame. A window's place stays as sway first gave it, so each is asked for once.
declare -A GEOMETRIES=()
window_geometry() {
    if [ -z "${GEOMETRIES[$1]:-}" ]; then
        local g
        g=$(swaymsg -t get_tree | jq -r --argjson id "$1" '.. | objects | select(.id? == $id) |
            "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"')
        [ -n "$g" ] || return 1
        GEOMETRIES[$1]=$g
    fi
    GEOMETRY=${GEOMETRIES[$1]}
}
# focused: the id of the window that has the focus.
focused() { swaymsg -t get_tree | jq -r '.. | objects | select(.focused? == true) | .id'; }

# The window's picture, for board.sh's reading of cells and its failure report (WINDOW-ID is sway's id).
probe=wayland_probe
wayland_probe() {
    local x y w h shot=$work/window.png
    window_geometry "$2" || return 1
    read -r x y w h <<<"$GEOMETRY"
    [ "$1" = save ] && shot=$3
    grim -g "$x,$y ${w}x$h" "$shot" || return 1
    [ "$1" = save ] && return 0
    QT_QPA_PLATFORM=offscreen "$window_probe" cells-of "$shot"
}

# The few xdotool commands board.sh and game.sh use, turned into the virtual pointer's steps and wtype's
# keys; WINDOW is sway's id of the window.
xdotool() {
    local x y w h
    case $1 in
    mousemove) # mousemove --window WINDOW X Y [click 1]
        [ "$2" = --window ] || fail "xdotool mousemove without --window"
        window_geometry "$3" || fail "no window $3"
        read -r x y w h <<<"$GEOMETRY"
        pointer_to $((x + $4)) $((y + $5))
        if [ "${6:-}" = click ]; then
            pointer down
            pointer up
        fi
        ;;
    mousedown) pointer down ;;
    mouseup) pointer up ;;
    getmouselocation) printf 'X=%s\nY=%s\n' "$POINTER_X" "$POINTER_Y" ;;
    getwindowgeometry) # getwindowgeometry --shell WINDOW
        window_geometry "$3" || fail "no window $3"
        read -r x y w h <<<"$GEOMETRY"
        printf 'X=%s\nY=%s\nWIDTH=%s\nHEIGHT=%s\n' "$x" "$y" "$w" "$h"
        ;;
    key)
        case $2 in
        ctrl+a) wtype -M ctrl a -m ctrl ;;
        *) wtype -k "$2" ;;
        esac
        ;;
    type) # type --delay MS TEXT
        wtype "$4" ;;
    windowfocus) swaymsg -q "[con_id=$3] focus" ;;
    *) fail "the Wayland test has no stand-in for xdotool $1" ;;
    esac
}
focus_game() { swaymsg -q "[con_id=$wid] focus" || fail "the game's window did not take the focus"; }
click_in() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# --- The game, a native Wayland client, in a folder of its own with no score file.
mkdir "$work/play"
cp -r "$icons" "$work/play/icons"
(cd "$work/play" && QT_QPA_PLATFORM=wayland exec "$orbenza") >"$work/app.out" 2>"$work/app.err" &
APP_PID=$!

find_window 'Orbenza for Windows'
wid=$FOUND
wait_until 20 "the empty board" board_empty
window_geometry "$wid"
read -r main_x main_y main_w main_h <<<"$GEOMETRY"
echo "the main window is ${main_w}x$main_h at ($main_x, $main_y) on the ${SCREEN_W}x$SCREEN_H screen"
[ "$main_w" -eq 356 ] && [ "$main_h" -eq 410 ] || fail "the main window is ${main_w}x$main_h, not 356x410"

# New: five balls and three previewed ones.
click_in "$wid" 61 19
wait_until 20 "New to put five balls on the board" game_started
echo "PASS: the game started as a native Wayland client, New put five balls on the board"
