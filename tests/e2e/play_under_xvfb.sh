#!/usr/bin/env bash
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
app_pid=
finish() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "FAIL: $*"
    mkdir -p "$outdir"
    if [ -n "${wid:-}" ]; then
        "$probe" save "$wid" "$outdir/e2e-$mode-failure.png" 2>/dev/null &&
            echo "the window as it was: $outdir/e2e-$mode-failure.png"
    fi
    for log in app.err xvfb.log; do
        [ -s "$work/$log" ] && { echo "--- $log"; cat "$work/$log"; }
    done
    exit 1
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && fail "waited ${seconds}s for $what"
        sleep 0.05
    done
}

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
[ "$mode" != missing-pictures ] && cp -r "$icons" "$work/play/icons"
(cd "$work/play" && exec "$orbenza") >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

wid=$(timeout 20 xdotool search --sync --name '^Orbenza for Windows$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || fail "no window named Orbenza for Windows"

# exited_with STATUS: the game has ended, with that exit status.
exited_with() {
    kill -0 "$app_pid" 2>/dev/null && return 1
    wait "$app_pid"
    local status=$?
    app_pid=
    [ "$status" -eq "$1" ] || fail "the game ended with status $status, not $1"
}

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

# --- Reading the window: fingerprints of the cells, the previews and a patch of background.
CELLS=()
PREVIEWS=()
BACKGROUND=
read_window() {
    local lines
    lines=$("$probe" cells "$wid" 2>/dev/null) || return 1
    read -r -a CELLS <<<"$(sed -n 1p <<<"$lines")"
    read -r -a PREVIEWS <<<"$(sed -n 2p <<<"$lines")"
    BACKGROUND=$(sed -n 3p <<<"$lines")
    [ "${#CELLS[@]}" -eq 81 ] && [ "${#PREVIEWS[@]}" -eq 3 ]
}
# Cells are numbered 1..81; the arrays count from 0.
cell() { echo "${CELLS[$(($1 - 1))]}"; }
ball_count() {
    local n count=0
    for n in "${CELLS[@]}"; do [ "$n" != "$EMPTY" ] && count=$((count + 1)); done
    echo "$count"
}
centre_x() { echo $((28 + 32 * (($1 - 1) % 9) + 16)); }
centre_y() { echo $((92 + 32 * (($1 - 1) / 9) + 16)); }

# After start-up every cell and every preview shows the same empty picture,
# which is not the background (so the window has been painted).
board_empty() {
    read_window || return 1
    [ "${CELLS[0]}" != "$BACKGROUND" ] || return 1
    local n
    for n in "${CELLS[@]}" "${PREVIEWS[@]}"; do [ "$n" = "${CELLS[0]}" ] || return 1; done
}
wait_until 20 "the empty board" board_empty
EMPTY=${CELLS[0]}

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
        dialog=$(timeout 20 xdotool search --sync --name "^$3\$" 2>/dev/null | head -n 1)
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
game_started() {
    read_window && [ "$(ball_count)" -eq 5 ] || return 1
    local p
    for p in "${PREVIEWS[@]}"; do [ "$p" != "$EMPTY" ] || return 1; done
}
wait_until 20 "New to put five balls on the board" game_started

# A ball with an empty cell beside it (left, right, above or below).
source_cell=
target_cell=
for ((n = 1; n <= 81; n++)); do
    [ "$(cell "$n")" != "$EMPTY" ] || continue
    for m in $((n - 9)) $((n + 9)) $((n - 1)) $((n + 1)); do
        ((m < 1 || m > 81)) && continue
        if ((m == n - 1 || m == n + 1)) && (((m - 1) / 9 != (n - 1) / 9)); then continue; fi
        if [ "$(cell "$m")" = "$EMPTY" ]; then
            source_cell=$n
            target_cell=$m
            break 2
        fi
    done
done
[ -n "$source_cell" ] || fail "no ball has an empty neighbour"
BEFORE=("${CELLS[@]}")
NEXT=("${PREVIEWS[@]}")
BALL=$(cell "$source_cell")
echo "dragging the ball on cell $source_cell to cell $target_cell"

# A run of five can only form when five of the eight balls in play (five on
# the board, three previewed) share a colour; then the board after the move
# is not foreseeable, and only the end of the drag is checked.
run_possible=no
if printf '%s\n' "${BEFORE[@]}" "${NEXT[@]}" | grep -vx "$EMPTY" | sort | uniq -c | awk '$1 >= 5 { found = 1 } END { exit !found }'; then
    run_possible=yes
fi

# --- The drags, with real button and pointer events.
sx=$(centre_x "$source_cell")
sy=$(centre_y "$source_cell")
tx=$(centre_x "$target_cell")
ty=$(centre_y "$target_cell")
lifted() {
    read_window || return 1
    local now
    now=$(cell "$source_cell")
    [ "$now" != "$BALL" ] && [ "$now" != "$EMPTY" ]
}
# Presses on the ball and moves a little over its own cell: the ball lifts.
pick_up() {
    xdotool mousemove --window "$wid" "$sx" "$sy"
    xdotool mousedown 1
    xdotool mousemove --window "$wid" $((sx + 2)) $((sy + 2))
    wait_until 20 "the ball to be lifted off its cell ($1)" lifted
    LIFTED=$(cell "$source_cell")
}
# In steps to a point of the window.
carry_to() {
    local step x0 y0
    x0=$(xdotool getmouselocation --shell | sed -n 's/^X=//p')
    y0=$(xdotool getmouselocation --shell | sed -n 's/^Y=//p')
    eval "$(xdotool getwindowgeometry --shell "$wid" | sed 's/^/WINDOW_/')"
    x0=$((x0 - WINDOW_X))
    y0=$((y0 - WINDOW_Y))
    for step in 1 2 3 4; do
        xdotool mousemove --window "$wid" $((x0 + ($1 - x0) * step / 4)) $((y0 + ($2 - y0) * step / 4))
    done
}
board_as_before() {
    read_window && [ "${CELLS[*]}" = "${BEFORE[*]}" ] && [ "${PREVIEWS[*]}" = "${NEXT[*]}" ]
}

# Over the board, then in one leap (no move over the background between)
# released over the toolbar's About button: no drop, no About window, and
# the drag is wound up, so the ball is back on its cell.
pick_up "first drag"
carry_to "$tx" "$ty"
xdotool mousemove --window "$wid" 136 19
xdotool mouseup 1
wait_until 20 "the ball to be back after a release over the toolbar" board_as_before

# Over the board, then cancelled with Esc.
xdotool windowfocus --sync "$wid"
pick_up "after the release over the toolbar"
carry_to "$tx" "$ty"
xdotool key Escape
xdotool mouseup 1
wait_until 20 "the ball to be back after Esc" board_as_before

# Onto the empty neighbour.
pick_up "after Esc"
carry_to "$tx" "$ty"
xdotool mousemove --window "$wid" $((tx + 1)) $((ty + 1))
xdotool mouseup 1

# --- The move: the ball on the target, the previewed balls on cells that
# were empty (the source among them, since it was freed first), nothing else
# changed, and no cell left showing the lifted picture.
moved() {
    read_window || return 1
    local n now was
    for n in "${CELLS[@]}"; do [ "$n" != "$LIFTED" ] || return 1; done
    if [ "$run_possible" = yes ]; then
        [ "${CELLS[*]}" != "${BEFORE[*]}" ]
        return
    fi
    [ "$(cell "$target_cell")" = "$BALL" ] || return 1
    [ "$(ball_count)" -eq 8 ] || return 1
    local dropped=()
    for ((n = 1; n <= 81; n++)); do
        now=${CELLS[$((n - 1))]}
        was=${BEFORE[$((n - 1))]}
        ((n == target_cell)) && continue
        if ((n == source_cell)) || [ "$was" = "$EMPTY" ]; then
            [ "$now" != "$EMPTY" ] && dropped+=("$now")
        elif [ "$now" != "$was" ]; then
            return 1
        fi
    done
    [ "$(printf '%s\n' "${dropped[@]}" | sort)" = "$(printf '%s\n' "${NEXT[@]}" | sort)" ]
}
wait_until 20 "the ball to move and three balls to drop" moved
# The same picture once more: the window has settled.
settled=("${CELLS[@]}")
read_window && [ "${CELLS[*]}" = "${settled[*]}" ] || fail "the board changed after the move"
if [ "$run_possible" = yes ]; then
    echo "five balls of one colour were in play: a run may have formed; the drag ended cleanly"
else
    echo "the ball is on cell $target_cell, three balls dropped, $(ball_count) balls on the board"
fi

# --- Exit ends the game at once.
xdotool mousemove --window "$wid" 20 19 click 1
wait_until 20 "Exit to end the game" exited_with 0
echo "PASS: a ball was dragged to cell $target_cell and the game ended on Exit"
