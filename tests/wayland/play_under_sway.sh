#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# play_under_sway.sh: the Wayland end-to-end test: the real game as a native Wayland client under headless
# sway, driven by real pointer input through the compositor (a virtual pointer of our own) and real keys
# (wtype), and read back from the compositor's own pictures of the screen (grim).
#
#   play_under_sway.sh ORBENZA PROBE VIRTUAL-POINTER ICONS OUTDIR
#
# In one session of the compositor: the main window as sway places it; New; a ball dragged and put back
# wherever a drop is refused (an occupied cell, a preview, the window's background, the status bar, the
# toolbar, outside the window, a plain click on it) with the dragged picture's place under the pointer
# checked on the way, then a move with the previews dropping in; the high scores and the About window,
# each closed by its button and by the compositor's close request, About by Escape too (the high scores
# stay open on it), and the name prompt, answered with typed text and Return and once more dismissed with
# Escape, each keeping the front and the focus while the blocked main window is clicked; then a new game
# played to a full board (with a drop on an unreachable cell on the way), after which Results.obz must hold
# that game under the typed name, byte for byte; last Exit, and five times more the game started and a
# moment later closed by the compositor.
#
# Unlike X11, a Wayland drag takes no keys (the compositor holds the keyboard), so Esc does not end one.
#
# The drags and the whole game are those of the Xvfb and Wine tests (tests/e2e/board.sh,
# tests/wine/game.sh): here a small stand-in for xdotool turns their pointer steps into the virtual
# pointer's, and the window is read from grim's picture of its place on the screen, which sway's tree
# gives. sway refuses to run as root: as root the test runs itself again in a user namespace of its own,
# as an ordinary user there, which changes nothing on the machine.
#
# Exit status 77 (skipped), with one SKIP line, when sway, its tools or the virtual pointer are missing, or
# when it runs as root where no user namespace can be made (switched off, or in a chroot, as in the Debian
# 13 leg, whose system is read-only as well).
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
        skip "sway does not run as root, and no user namespace can be made here to run it as another user (they are switched off, or this runs in a chroot)"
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
DROP_PAUSE=${ORBENZA_WAYLAND_DROP_PAUSE:-0.2}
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
# The headless output has no cursor plane, so the pointer is drawn into the screen's pictures, over the very
# cells the test reads. A cursor theme of one blank cursor under a name nobody asks for leaves the game and
# sway without a pointer picture (Qt then hides the pointer): an Xcursor file of one 1 x 1 transparent image.
le32() {
    local byte
    for byte in $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); do
        printf "\\$(printf '%03o' "$byte")"
    done
}
mkdir -p "$work/cursors/orbenza-blank/cursors"
{
    printf 'Xcur'
    # The file's header (size, version, one entry), the entry (an image of nominal size 1 at byte 28), then
    # the image's header (size, type, size, version, width, height, hot spot, delay) and its one pixel.
    for word in 16 65536 1 4294770690 1 28 36 4294770690 1 1 1 1 0 0 0 0; do le32 "$word"; done
} >"$work/cursors/orbenza-blank/cursors/orbenza-blank"
for name in left_ptr default top_left_arrow left_arrow arrow pointing_hand pointer hand hand1 hand2 \
    openhand grab closedhand grabbing dnd-move dnd-copy dnd-link dnd-none dnd-no-drop move fleur \
    forbidden not-allowed crossed_circle xterm text ibeam watch wait progress left_ptr_watch \
    e29285e634086352946a0e7090d73106 9d800788f1b08800ae810202380a0822 fcf21c00b30f7e3f83fe0dfd12e71cff \
    208530c400c041818281048008011002 4498f0e0c1937ffe01fd06f973665830; do
    ln -s orbenza-blank "$work/cursors/orbenza-blank/cursors/$name"
done
export XCURSOR_PATH="$work/cursors" XCURSOR_THEME=orbenza-blank XCURSOR_SIZE=24
cat >"$work/sway.conf" <<EOF
output HEADLESS-1 mode ${SCREEN_W}x$SCREEN_H position 0 0
seat seat0 xcursor_theme orbenza-blank 24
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
BUTTON=up
LAST_PRESS_MS=0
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
# window_gone ID: that window is no longer in sway's tree.
window_gone() { ! swaymsg -t get_tree | jq -e --argjson id "$1" '.. | objects | select(.id? == $id)' >/dev/null; }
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
    # The game's own hand pointer over a ball would show in the picture: with no button held, the pointer
    # first goes to the corner of the screen, as a player's hand leaves the mouse.
    if [ "$BUTTON" = up ] && ((POINTER_X >= x && POINTER_X < x + w && POINTER_Y >= y && POINTER_Y < y + h)); then
        pointer_to 0 0
    fi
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
            xdotool mousedown 1
            xdotool mouseup 1
        fi
        ;;
    mousedown)
        # Two presses on one spot within the double-click time (Qt's 400 ms) make a double click, which
        # lifts no ball; under X11 the release between them ends the first, but a Wayland drag swallows it.
        # A player's hand takes longer than that between two drags; so does the test.
        local since=$((${EPOCHREALTIME/./} / 1000 - LAST_PRESS_MS))
        ((since < 450)) && sleep "0.$(printf '%03d' $((450 - since)))"
        LAST_PRESS_MS=$((${EPOCHREALTIME/./} / 1000))
        pointer down && BUTTON=down
        ;;
    mouseup)
        # The game answers each step of a drag over it with whether it takes the drop there, and the
        # compositor drops only where the answer has reached it before the release; nothing on the screen
        # shows the answer, so the release waits a moment after the last step of a drag.
        [ "$BUTTON" = down ] && sleep "$DROP_PAUSE"
        pointer up && BUTTON=up
        ;;
    getmouselocation) printf 'X=%s\nY=%s\n' "$POINTER_X" "$POINTER_Y" ;;
    getwindowgeometry) # getwindowgeometry --shell WINDOW
        window_geometry "$3" || fail "no window $3"
        read -r x y w h <<<"$GEOMETRY"
        printf 'X=%s\nY=%s\nWIDTH=%s\nHEIGHT=%s\n' "$x" "$y" "$w" "$h"
        ;;
    key)
        case $2 in
        ctrl+a) keys -M ctrl a -m ctrl ;;
        *) keys -k "$2" ;;
        esac
        ;;
    type) # type --delay MS TEXT
        keys "$4" ;;
    windowfocus) swaymsg -q "[con_id=$3] focus" ;;
    *) fail "the Wayland test has no stand-in for xdotool $1" ;;
    esac
}
# sway draws the last pointer picture the game gave (its hand over a ball) and the dragged ball at the pointer
# all through a drag, into the screen's pictures. To see the lifted ball's cell, the pointer leaves the
# window, once the drag has moved over it, while the button stays down; the cell must show the same picture twice, neither the ball nor an
# empty cell, and every lift after the first the same picture as the first.
LIFTED_PICTURE=
lifted() {
    local first now
    # A step over the board first: the game lifts the ball once the drag moves over its window.
    PICK_WIGGLE=$(((PICK_WIGGLE + 1) % 4))
    xdotool mousemove --window "$wid" $((PICK_X + 2 + PICK_WIGGLE)) $((PICK_Y + 2))
    pointer_to $((main_x - 120)) $((main_y + 120))
    read_window || return 1
    first=$(cell "$PICKED_FROM")
    read_window || return 1
    now=$(cell "$PICKED_FROM")
    [ "$now" = "$first" ] && [ "$now" != "$PICKED_BALL" ] && [ "$now" != "$EMPTY" ] || return 1
    [ -z "$LIFTED_PICTURE" ] && LIFTED_PICTURE=$now
    [ "$now" = "$LIFTED_PICTURE" ]
}
# keys WTYPE-ARGUMENTS...: keys typed by wtype. There is no other keyboard: each run of wtype brings one,
# and with it the seat's keyboard comes and goes. The game must have taken in its key map before the first
# key, and must still have its focus when the key is handled, or the key is lost: wtype waits a moment
# before the first key and after the last.
# wtype reads its text in the locale's encoding, and without a UTF-8 locale (LANG unset, as under env -i)
# refuses "Ana Zoë" ("Failed to deencode input argv"): C.UTF-8 is on every Debian system.
keys() { LC_ALL=C.UTF-8 wtype -s 150 "$@" -s 250; }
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

# --- The dragged picture under the pointer. Qt asks for its middle to sit on the pointer (the hot spot, as
# the buffer's offset on the drag icon's surface); sway 1.7 places the icon by the pointer alone, so there
# the picture's top-left corner sits on the pointer. Each case is held to its exact place.
read -r sway_major sway_minor <<<"$(swaymsg -t get_version | jq -r '"\(.major) \(.minor)"')"
if [ "$sway_major" -eq 1 ] && [ "$sway_minor" -eq 7 ]; then
    DRAG_CORNER="0 0"
    drag_placement="its top-left corner on the pointer (sway 1.7 drops the hot spot)"
else
    DRAG_CORNER="-16 -16"
    drag_placement="centred on the pointer"
fi
# dragged_picture_placed: the picture of the dragged ball shows where DRAG_CORNER says, relative to the
# pointer, which stands over the plain background of the screen. Sets DRAG_SEEN to where it was seen.
dragged_picture_placed() {
    local shot=$work/pointer.png corner
    grim -g "$((POINTER_X - 48)),$((POINTER_Y - 48)) 96x96" "$shot" || return 1
    corner=$(QT_QPA_PLATFORM=offscreen "$window_probe" picture-at "$shot" "$icons"/d[1-7].ico 2>&1) || {
        DRAG_SEEN="nowhere ($corner)"
        return 1
    }
    read -r x y <<<"$corner"
    DRAG_SEEN="$((x - 48)) $((y - 48))"
    [ "$DRAG_SEEN" = "$DRAG_CORNER" ]
}

# --- Put back wherever a drop is refused, then a move. A ball with an empty neighbour, and another ball.
source_cell= target_cell= other_cell=
for ((n = 1; n <= 81; n++)); do
    [ "$(cell "$n")" != "$EMPTY" ] || continue
    for m in $(neighbours "$n"); do
        if [ -z "$source_cell" ] && [ "$(cell "$m")" = "$EMPTY" ]; then
            source_cell=$n
            target_cell=$m
        fi
    done
done
for ((n = 1; n <= 81; n++)); do
    [ "$(cell "$n")" != "$EMPTY" ] && [ "$n" != "$source_cell" ] && other_cell=$n && break
done
[ -n "$source_cell" ] || fail "no ball has an empty neighbour"
BEFORE=("${CELLS[@]}")
NEXT=("${PREVIEWS[@]}")

# put_back WHAT X Y: drags the ball from the source cell over the board to the point X,Y of the main window
# (outside it too) and releases it there: the ball must be back on its cell and the board as it was.
put_back() {
    pick_up "$source_cell" "before a release over $1"
    carry_to "$(centre_x "$target_cell")" "$(centre_y "$target_cell")"
    carry_to "$2" "$3"
    if [ "$1" = "the screen outside the window" ]; then
        DRAG_SEEN=
        local deadline=$((SECONDS + 20))
        until dragged_picture_placed; do
            [ "$SECONDS" -ge "$deadline" ] &&
                fail "the dragged ball does not show $drag_placement: its corner is at $DRAG_SEEN from the pointer"
            sleep 0.05
        done
        echo "the dragged ball shows $drag_placement"
    fi
    xdotool mouseup 1
    wait_until 20 "the ball to be back after a release over $1" board_as_before
}
put_back "an occupied cell" "$(centre_x "$other_cell")" "$(centre_y "$other_cell")"
put_back "a preview" 140 60
put_back "the window's background" 10 250
put_back "the status bar" 100 397
put_back "the toolbar's About button" 136 19
put_back "the screen outside the window" -150 200
# Neither the release over the status bar nor that over About opened a window.
[ -z "$(window_named 'Player Name')" ] || fail "the release over the status bar opened the name prompt"
[ -z "$(window_named 'Orbenza - About')" ] || fail "the release over the toolbar opened the About window"
# A plain click on the ball: pressed and released on the spot.
xdotool mousemove --window "$wid" "$(centre_x "$source_cell")" "$(centre_y "$source_cell")"
xdotool mousedown 1
xdotool mouseup 1
wait_until 20 "the ball to stay after a plain click" board_as_before
echo "PASS: every refused drop put the ball back"

# The move onto the empty neighbour; a run of five can only form when five of the eight balls in play share
# a colour, and then only the end of the drag is checked.
BALL=$(cell "$source_cell")
SOURCE_CELL=$source_cell
TARGET_CELL=$target_cell
RUN_POSSIBLE=no
if printf '%s\n' "${BEFORE[@]}" "${NEXT[@]}" | grep -vx "$EMPTY" | sort | uniq -c | awk '$1 >= 5 { found = 1 } END { exit !found }'; then
    RUN_POSSIBLE=yes
fi
pick_up "$source_cell" "for the move"
drop_on "$target_cell"
wait_until 20 "the ball to move from cell $source_cell to $target_cell and three balls to drop" moved
echo "PASS: the ball moved from cell $source_cell to $target_cell and the previews dropped in"

# --- The windows over the main window. in_front ID: that window has the focus and stands above the main
# window (sway stacks its floating windows in the order of the workspace's list, the last on top).
in_front() {
    local tree
    tree=$(swaymsg -t get_tree) || return 1
    [ "$(jq -r '.. | objects | select(.focused? == true) | .id' <<<"$tree")" = "$1" ] &&
        jq -e --argjson dialog "$1" --argjson main "$wid" '[.. | objects | select(.type? == "workspace") |
            .floating_nodes[]?.id] as $order | ($order | index($dialog)) > ($order | index($main))' \
            <<<"$tree" >/dev/null
}
# urgent ID: sway marks that window as asking for the player's attention.
urgent() { swaymsg -t get_tree | jq -e --argjson id "$1" '.. | objects | select(.id? == $id) | .urgent' >/dev/null; }
# open_over_main X Y TITLE [ACTIVATION]: a click on the main window at X,Y opens the window TITLE, which takes
# the focus in front of the main window. Sets DIALOG.
#
# With ACTIVATION, the blocked main window is then clicked on its New button, which starts nothing: sway
# raises and focuses the main window, and TITLE must come back in front of it with the focus, the same size
# and in the same place, and stay so (the game shows it anew, which sway puts on top and focuses; sway may
# then know it under a new id). The same once more with sway's focus_on_window_activation set to "focus",
# the other value a player may have: neither depends on it.
open_over_main() {
    BEFORE=("${CELLS[@]}")
    NEXT=("${PREVIEWS[@]}")
    click_in "$wid" "$1" "$2"
    find_window "$3"
    DIALOG=$FOUND
    wait_until 20 "'$3' to take the focus" in_front "$DIALOG"
    [ -n "${4:-}" ] || return 0
    local setting shown_at x y w h
    window_geometry "$DIALOG"
    shown_at=$GEOMETRY
    read -r x y w h <<<"$GEOMETRY"
    grim -g "$x,$y ${w}x$h" "$work/dialog-shown.png" || fail "no picture of '$3'"
    for setting in urgent focus; do
        swaymsg -q focus_on_window_activation "$setting"
        click_in "$wid" 61 19
        wait_until 20 "'$3' to come back to the front with the focus after a click on the main window ($setting)" \
            back_in_front "$3"
        window_geometry "$DIALOG"
        [ "$GEOMETRY" = "$shown_at" ] ||
            fail "'$3' came back at $GEOMETRY (x y width height), not at $shown_at as first shown ($setting)"
        # With all it showed: the text, the focus frame, a name being typed. A text cursor blinks, so the
        # picture is taken until it matches.
        wait_until 5 "'$3' to show what it showed before the click ($setting)" \
            picture_is "$x,$y ${w}x$h" "$work/dialog-shown.png"
        # Once back, it stays: no further round of going and coming.
        sleep 1
        [ "$(window_named "$3")" = "$DIALOG" ] && in_front "$DIALOG" ||
            fail "'$3' did not stay in front after a click on the main window ($setting)"
        ! urgent "$DIALOG" || fail "'$3' is marked urgent after a click on the main window ($setting)"
    done
    swaymsg -q focus_on_window_activation urgent
}
# picture_is GEOMETRY PNG: grim's picture of that place on the screen is PNG, byte for byte.
picture_is() { grim -g "$1" "$work/now.png" && cmp -s "$work/now.png" "$2"; }
# back_in_front TITLE: the window TITLE, under whatever id sway now gives it, has the focus in front of the
# main window. Sets DIALOG.
back_in_front() {
    local id
    id=$(window_named "$1") && [ -n "$id" ] && in_front "$id" || return 1
    DIALOG=$id
}
# dialog_closes TITLE X Y BUTTON-X BUTTON-Y ESCAPE: the window TITLE, opened from the main window at X,Y,
# closes by its button at BUTTON-X,BUTTON-Y of its own; then, opened again, by Escape when ESCAPE is "closes"
# (the high scores, which have no cancel button, stay open on it), and by the compositor's close request.
# None of it changes the board.
dialog_closes() {
    local title=$1 open_x=$2 open_y=$3 button_x=$4 button_y=$5 escape=$6 x y w h
    open_over_main "$open_x" "$open_y" "$title"
    window_geometry "$DIALOG"
    read -r x y w h <<<"$GEOMETRY"
    echo "'$title' is ${w}x$h at ($x, $y)"
    click_in "$DIALOG" "$button_x" "$button_y"
    wait_until 20 "'$title' to close by its button" window_gone "$DIALOG"
    open_over_main "$open_x" "$open_y" "$title" activation
    keys -k Escape
    if [ "$escape" = closes ]; then
        wait_until 20 "'$title' to close on Escape" window_gone "$DIALOG"
        open_over_main "$open_x" "$open_y" "$title" activation
    else
        sleep 0.2
        [ -n "$(window_named "$title")" ] || fail "'$title' closed on Escape"
    fi
    swaymsg -q "[con_id=$DIALOG] kill"
    wait_until 20 "'$title' to close on the compositor's close request" window_gone "$DIALOG"
    wait_until 20 "the board to be as it was after '$title'" board_as_before
}
dialog_closes "Orbenza - High Scores " 95 19 100 292 "stays open"
dialog_closes "Orbenza - About" 136 19 98 123 closes
echo "PASS: the high scores and the About window came back to the front with the focus when the main window was clicked, and closed by their buttons and the compositor, About by Escape too"

# --- The name prompt, each time after clicks on the main window: typed text and Return, so the name the
# score file shows at the end was typed into the prompt shown anew; then typed text and Escape, which keeps
# the name.
open_over_main 100 397 'Player Name' activation
keys -M ctrl a -m ctrl "Ana Zoë" -k Return
wait_until 20 "Return to close the name prompt" window_gone "$DIALOG"
open_over_main 100 397 'Player Name' activation
keys "Nobody" -k Escape
wait_until 20 "Escape to close the name prompt" window_gone "$DIALOG"
wait_until 20 "the board to be as it was after the name prompt" board_as_before
echo "PASS: the name prompt took a typed name with Return and was dismissed with Escape"

# --- Whole game under the typed name: New, then moves to a full board. On the way, once a ball that can
# move cannot reach some empty cell, it is dropped there and must come back.
UNREACHABLE=
before_move() {
    [ -z "$UNREACHABLE" ] || return 0
    local n m e reach
    for ((n = 1; n <= 81; n++)); do
        [ "$(cell "$n")" != "$EMPTY" ] || continue
        reachable "$n"
        [ "${#REACH[@]}" -gt 0 ] || continue
        reach=" ${REACH[*]} "
        for ((e = 1; e <= 81; e++)); do
            [ "$(cell "$e")" = "$EMPTY" ] && [[ $reach != *" $e "* ]] && break 2
        done
    done
    ((n <= 81)) || return 0
    BEFORE=("${CELLS[@]}")
    NEXT=("${PREVIEWS[@]}")
    pick_up "$n" "before a drop on an unreachable cell"
    drop_on "$e"
    wait_until 20 "the ball to be back after a drop on unreachable cell $e" board_as_before
    UNREACHABLE="the ball on cell $n came back from unreachable cell $e"
}
click_in "$wid" 61 19
wait_until 20 "New to start the whole game" game_started
play_to_full_board
[ -n "$UNREACHABLE" ] || fail "no ball was ever cut off from an empty cell in the whole game"
echo "$UNREACHABLE"
wait_until 20 "Results.obz to hold the table" file_size_is "$work/play/Results.obz" 360
# The name is kept in windows-1252: one byte a letter.
want=$(LC_ALL=C score_file_bytes "$EXPECTED_SCORE" "$(printf '%s' "Ana Zoë" | iconv -f UTF-8 -t CP1252)")
got=$(file_hex "$work/play/Results.obz")
[ "$got" = "$want" ] || fail "Results.obz holds $got, not $want"
echo "PASS: a whole game played to a full board; Results.obz holds $EXPECTED_SCORE points for Ana Zoë"

# Exit: the window goes at once, and the process ends with status 0. Qt 6.4's Wayland platform could hang in
# its own teardown after that (its event thread waiting in libwayland for a read that never came, seen on
# two busy cores); the game ends on Wayland without that teardown, and a process still there 20 s after its
# window has gone fails the test.
click_in "$wid" 20 19
wait_until 20 "Exit to close the main window" window_gone "$wid"
wait_until 20 "Exit to end the game" exited_with 0

# That teardown hung most often in a game closed a moment after it started (in 44 of 60 tries on two cores,
# where whole games showed none in six): the game started and closed by the compositor's close request a
# moment later, five times.
for round in 1 2 3 4 5; do
    (cd "$work/play" && QT_QPA_PLATFORM=wayland exec "$orbenza") >"$work/app.out" 2>"$work/app.err" &
    APP_PID=$!
    find_window 'Orbenza for Windows'
    sleep 0.3
    swaymsg -q "[con_id=$FOUND] kill"
    wait_until 20 "the game started anew to end on the compositor's close request ($round)" exited_with 0
done
echo "PASS: a whole game under sway $sway_major.$sway_minor, native Wayland"
