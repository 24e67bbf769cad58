# SPDX-License-Identifier: MIT
# board.sh: sourced by the end-to-end tests (Linux and Wine): the Xvfb display of the Linux ones, reading the game's window off the X display,
# and moving balls with real pointer and button events from xdotool.
#
# The caller sets: probe (the window reader, window_probe.cpp), wid (the game's X window), APP_PID (the
# game's process), outdir and mode (for the failure picture), work (a scratch folder whose *.log, app.err
# and app.out are shown on failure), and may define on_failure, which runs before the report, and set
# WINDOW_PIXELS (below).
#
# Every step waits on what the window shows, with a deadline, never on a fixed pause.

fail() {
    echo "FAIL: $*"
    board_changes
    declare -F on_failure >/dev/null && on_failure
    mkdir -p "$outdir"
    if [ -n "${wid:-}" ]; then
        window_picture "$outdir/e2e-$mode-failure.png" 2>/dev/null &&
            echo "the window as it was: $outdir/e2e-$mode-failure.png"
    fi
    local log
    for log in "$work"/app.err "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 40 "$log"; }
    done
    exit 1
}

# board_changes: the cells the last reading of the window shows otherwise than BEFORE (the board before
# a drag or a move), each named by what it shows: empty, the ball lifted, or a ball.
board_changes() {
    [ "${#BEFORE[@]}" -eq 81 ] && [ "${#CELLS[@]}" -eq 81 ] || return 0
    local n now
    for ((n = 1; n <= 81; n++)); do
        now=${CELLS[$((n - 1))]}
        [ "$now" != "${BEFORE[$((n - 1))]}" ] || continue
        case $now in
            "$EMPTY") now="empty" ;;
            "${LIFTED:-}") now="the ball lifted" ;;
            *) now="a ball" ;;
        esac
        echo "cell $n shows $now, unlike before"
    done
}
BEFORE=()

# exited_with STATUS: the game, started in the background as APP_PID, has ended, with that exit status.
exited_with() {
    kill -0 "$APP_PID" 2>/dev/null && return 1
    wait "$APP_PID"
    local status=$?
    APP_PID=
    [ "$status" -eq "$1" ] || fail "the game ended with status $status, not $1"
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds. The caller's shell expands COMMAND's
# words once, before the first try: a value read off the display goes inside a function, never "$(...)".
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && fail "waited ${seconds}s for $what"
        sleep 0.05
    done
}

# start_xvfb: a display of our own, exported as DISPLAY, its server's process in xvfb_pid and its log in
# $work/xvfb.log. Xvfb takes the first number that is free (-displayfd): it passes over a number whose
# abstract socket a server in another mount namespace holds (a build in a chroot or container of its own),
# which no lock file here shows. ORBENZA_XVFB_DISPLAY=N names the number instead. -noreset: a client that
# connects and leaves, a probe, must not reset the server under the next one.
start_xvfb() {
    local options=(-screen 0 1024x768x24 -nolisten tcp -noreset)
    if [ -n "${ORBENZA_XVFB_DISPLAY:-}" ]; then
        Xvfb ":$ORBENZA_XVFB_DISPLAY" "${options[@]}" 2>"$work/xvfb.log" &
        xvfb_pid=$!
        echo "$ORBENZA_XVFB_DISPLAY" >"$work/display"
        wait_until 20 "Xvfb to start" xvfb_up test -e "/tmp/.X11-unix/X$ORBENZA_XVFB_DISPLAY"
    else
        : >"$work/display"
        Xvfb -displayfd 3 "${options[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
        xvfb_pid=$!
        wait_until 20 "Xvfb to start" xvfb_up test -s "$work/display"
    fi
    export DISPLAY=:$(head -n 1 "$work/display")
}

# xvfb_up COMMAND...: COMMAND's status while the server start_xvfb started runs; a failure once it has
# ended (a number taken already ends it).
xvfb_up() {
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(cat "$work/xvfb.log")"
    "$@"
}

# --- Reading the window: fingerprints of the cells, the previews and a patch of background.
#
# What the screen shows of the window, as the player sees it; with WINDOW_PIXELS=own set by the caller, the
# window's own pixels instead (X's GetImage on the window itself, through ImageMagick's import), read by
# "$probe cells-of PICTURE": the package's autopkgtest tests (debian/tests/player.sh) run from a source tree
# that is not built, so their reader is ImageMagick too.
window_picture() {
    if [ "${WINDOW_PIXELS:-screen}" = own ]; then
        import -window "$wid" "$1"
    else
        "$probe" save "$wid" "$1"
    fi
}
window_cells() {
    if [ "${WINDOW_PIXELS:-screen}" = own ]; then
        import -window "$wid" "$work/window.png" && "$probe" cells-of "$work/window.png"
    else
        "$probe" cells "$wid"
    fi
}
CELLS=()
PREVIEWS=()
BACKGROUND=
EMPTY=
read_window() {
    local lines
    lines=$(window_cells 2>/dev/null) || return 1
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
# which is not the background (so the window has been painted). Sets EMPTY.
board_empty() {
    read_window || return 1
    [ "${CELLS[0]}" != "$BACKGROUND" ] || return 1
    local n
    for n in "${CELLS[@]}" "${PREVIEWS[@]}"; do [ "$n" = "${CELLS[0]}" ] || return 1; done
    EMPTY=${CELLS[0]}
}

# Five balls and three previewed ones: a game has just started.
game_started() {
    read_window && [ "$(ball_count)" -eq 5 ] || return 1
    local p
    for p in "${PREVIEWS[@]}"; do [ "$p" != "$EMPTY" ] || return 1; done
}

# neighbours N: the cells left, right, above and below cell N.
neighbours() {
    local n=$1 m
    for m in $((n - 9)) $((n + 9)) $((n - 1)) $((n + 1)); do
        ((m < 1 || m > 81)) && continue
        if ((m == n - 1 || m == n + 1)) && (((m - 1) / 9 != (n - 1) / 9)); then continue; fi
        echo "$m"
    done
}

# --- Moving a ball with the mouse. pick_up SOURCE WHAT presses on the ball and moves a little over its own
# cell, and waits for the ball to lift (the source cell then shows neither the ball nor the empty picture);
# sets LIFTED to what the cell shows then.
pick_up() {
    local source=$1 what=$2 x y
    x=$(centre_x "$source")
    y=$(centre_y "$source")
    PICKED_BALL=$(cell "$source")
    PICKED_FROM=$source
    xdotool mousemove --window "$wid" "$x" "$y"
    xdotool mousedown 1
    xdotool mousemove --window "$wid" $((x + 2)) $((y + 2))
    PICK_X=$x PICK_Y=$y PICK_WIGGLE=0
    wait_until 20 "the ball on cell $source to be lifted ($what)" lifted
    LIFTED=$(cell "$source")
}
# While the ball is not lifted yet, the pointer keeps moving a little over its
# cell: a drag loop that polls the pointer (Wine's) may have missed the first move.
lifted() {
    PICK_WIGGLE=$(((PICK_WIGGLE + 1) % 4))
    xdotool mousemove --window "$wid" $((PICK_X + 2 + PICK_WIGGLE)) $((PICK_Y + 2))
    read_window || return 1
    local now
    now=$(cell "$PICKED_FROM")
    [ "$now" != "$PICKED_BALL" ] && [ "$now" != "$EMPTY" ]
}
# The pause between two pointer steps of a drag. Wine's drag loop polls the
# pointer rather than following every event, so under Wine each step (and the
# last position before the release) must last long enough to be seen.
E2E_STEP_PAUSE=${E2E_STEP_PAUSE:-0}

# carry_to X Y: in steps from where the pointer is to a point of the window.
carry_to() {
    local step x0 y0
    eval "$(xdotool getmouselocation --shell | sed -n 's/^\([XY]\)=/POINTER_\1=/p')"
    eval "$(xdotool getwindowgeometry --shell "$wid" | sed 's/^/WINDOW_/')"
    x0=$((POINTER_X - WINDOW_X))
    y0=$((POINTER_Y - WINDOW_Y))
    for step in 1 2 3 4; do
        xdotool mousemove --window "$wid" $((x0 + ($1 - x0) * step / 4)) $((y0 + ($2 - y0) * step / 4))
        sleep "$E2E_STEP_PAUSE"
    done
}
# drop_on TARGET: carries the lifted ball over the target cell and releases it there.
drop_on() {
    local x y
    x=$(centre_x "$1")
    y=$(centre_y "$1")
    carry_to "$x" "$y"
    xdotool mousemove --window "$wid" $((x + 1)) $((y + 1))
    sleep "$E2E_STEP_PAUSE"
    xdotool mouseup 1
}

# --- The refused drops and a move, as a player makes them, in a game just started: drags a ball over the
# board and releases it over the toolbar, then drags it again and cancels with Esc: each time the board must
# end as it was and the next drag must lift the ball again. Then drags it onto an empty neighbouring cell and
# checks that the ball moved, that the previewed balls dropped and that nothing else changed.
refused_drops_and_a_move() {
    local n m source_cell= target_cell=
    for ((n = 1; n <= 81; n++)); do
        [ "$(cell "$n")" != "$EMPTY" ] || continue
        for m in $(neighbours "$n"); do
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
    SOURCE_CELL=$source_cell
    TARGET_CELL=$target_cell
    echo "dragging the ball on cell $source_cell to cell $target_cell"

    # A run of five can only form when five of the eight balls in play (five on
    # the board, three previewed) share a colour; then the board after the move
    # is not foreseeable, and only the end of the drag is checked.
    RUN_POSSIBLE=no
    if printf '%s\n' "${BEFORE[@]}" "${NEXT[@]}" | grep -vx "$EMPTY" | sort | uniq -c | awk '$1 >= 5 { found = 1 } END { exit !found }'; then
        RUN_POSSIBLE=yes
    fi

    local tx ty
    tx=$(centre_x "$target_cell")
    ty=$(centre_y "$target_cell")
    # Over the board, then in one leap (no move over the background between)
    # released over the toolbar's About button: no drop, no About window, and
    # the drag is wound up, so the ball is back on its cell.
    pick_up "$source_cell" "first drag"
    carry_to "$tx" "$ty"
    xdotool mousemove --window "$wid" 136 19
    sleep "$E2E_STEP_PAUSE"
    xdotool mouseup 1
    wait_until 20 "the ball to be back after a release over the toolbar" board_as_before

    # Over the board, then cancelled with Esc, pressed with the last move, while the game is busy with
    # it: on Windows that is when Qt's drop source runs the event loop, which hands a key read then to the
    # window rather than to the drag loop. Esc is held down until the button is up.
    focus_game
    pick_up "$source_cell" "after the release over the toolbar"
    carry_to "$tx" "$ty"
    xdotool mousemove --window "$wid" $((tx + 1)) $((ty + 1)) keydown Escape
    sleep "$E2E_STEP_PAUSE"
    xdotool mouseup 1
    xdotool keyup Escape
    wait_until 20 "the ball to be back after Esc" board_as_before

    # Onto the empty neighbour.
    pick_up "$source_cell" "after Esc"
    drop_on "$target_cell"
    wait_until 20 "the ball to move and three balls to drop" moved
    # The same picture once more: the window has settled.
    local settled=("${CELLS[@]}")
    read_window && [ "${CELLS[*]}" = "${settled[*]}" ] || fail "the board changed after the move"
    if [ "$RUN_POSSIBLE" = yes ]; then
        echo "five balls of one colour were in play: a run may have formed; the drag ended cleanly"
    else
        echo "the ball is on cell $target_cell, three balls dropped, $(ball_count) balls on the board"
    fi
}
# focus_game: keyboard focus to the game's window (the caller may redefine it).
declare -F focus_game >/dev/null || focus_game() { xdotool windowfocus --sync "$wid"; }
board_as_before() {
    read_window && [ "${CELLS[*]}" = "${BEFORE[*]}" ] && [ "${PREVIEWS[*]}" = "${NEXT[*]}" ]
}
# The move: the ball on the target, the previewed balls on cells that were
# empty (the source among them, since it was freed first), nothing else
# changed, and no cell left showing the lifted picture.
moved() {
    read_window || return 1
    local n now was
    for n in "${CELLS[@]}"; do [ "$n" != "$LIFTED" ] || return 1; done
    if [ "$RUN_POSSIBLE" = yes ]; then
        [ "${CELLS[*]}" != "${BEFORE[*]}" ]
        return
    fi
    [ "$(cell "$TARGET_CELL")" = "$BALL" ] || return 1
    [ "$(ball_count)" -eq 8 ] || return 1
    local dropped=()
    for ((n = 1; n <= 81; n++)); do
        now=${CELLS[$((n - 1))]}
        was=${BEFORE[$((n - 1))]}
        ((n == TARGET_CELL)) && continue
        if ((n == SOURCE_CELL)) || [ "$was" = "$EMPTY" ]; then
            [ "$now" != "$EMPTY" ] && dropped+=("$now")
        elif [ "$now" != "$was" ]; then
            return 1
        fi
    done
    [ "$(printf '%s\n' "${dropped[@]}" | sort)" = "$(printf '%s\n' "${NEXT[@]}" | sort)" ]
}
