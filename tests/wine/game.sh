# SPDX-License-Identifier: MIT
# game.sh: sourced by the Wine end-to-end tests after tests/e2e/board.sh: the real game under Wine, started
# in a folder, its start-up errors, the name prompt, and a whole game played to a full board by real drags.
#
# Wine draws no window frame without a window manager, so the game's X window is its client area, as on
# Linux. Keyboard input reaches a Wine window only while the pointer is over it (no window manager moves the
# X focus): the prompts are clicked into before anything is typed.

E2E_STEP_PAUSE=0.15
APP_PID=
# start_game FOLDER EXE: starts EXE under Wine with FOLDER as its working folder.
start_game() {
    (cd "$1" && exec env ${ORBENZA_WINE_LOCALE:+LC_ALL="$ORBENZA_WINE_LOCALE"} wine "$2") >"$work/app.out" 2>"$work/app.err" &
    APP_PID=$!
}

# find_window NAME: sets FOUND to the X window of that title, waiting for it with a deadline.
find_window() {
    FOUND=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$FOUND" ] || fail "no window named $1"
}

# window_gone WINDOW: the window is no longer on the screen (Wine takes about 2 s without a window manager).
window_gone() {
    ! xdotool getwindowgeometry "$1" >/dev/null 2>&1 ||
        [ "$(xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p')" != IsViewable ]
}

# focus_game: the keyboard focus to the game's window, as the drag tests want it before Esc, with a deadline.
focus_game() {
    timeout 10 xdotool windowfocus --sync "$wid" || fail "the game's window did not take the focus"
}

# click_in WINDOW X Y: a left click at a point of that window.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# startup_error_box MENTION: the game shows its start-up error in a message box instead of its board,
# standard error names MENTION, and after OK the game ends with status 1. The box's picture goes to
# ORBENZA_WINE_PICTURES as MODE.png (picture, in play_under_wine.sh).
startup_error_box() {
    local box
    find_window 'Orbenza for Windows'
    box=$FOUND
    wid=$box
    local geometry
    geometry=$(xdotool getwindowgeometry "$box" | sed -n 's/.*Geometry: //p')
    [ "$geometry" != 356x410 ] || fail "the main window showed, not the message box"
    wait_until 30 "standard error to name $1" grep -q "$1" "$work/app.err"
    picture "$box" "$mode"
    # Into the box, then Enter for its one button.
    eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
    click_in "$box" $((BOX_WIDTH / 2)) 20
    xdotool key Return
    wait_until 30 "the game to end after OK" exited_with 1
}

# enter_name NAME: opens the name prompt from status panel 1 and answers it.
enter_name() {
    click_in "$wid" 100 397
    local prompt
    find_window 'Player Name'
    prompt=$FOUND
    eval "$(xdotool getwindowgeometry --shell "$prompt" | sed 's/^/PROMPT_/')"
    # The field below the message, then OK, the left one of the two buttons at the bottom.
    click_in "$prompt" $((PROMPT_WIDTH / 2)) $((PROMPT_HEIGHT * 43 / 100))
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    click_in "$prompt" $((PROMPT_WIDTH * 35 / 100)) $((PROMPT_HEIGHT * 74 / 100))
    wait_until 30 "the name prompt to close" window_gone "$prompt"
}

# --- A whole game by the rules of the runs, read off the window: the colour of a ball is its picture.

# measure_runs CELL COLOUR FREED: the runs through CELL if a ball of COLOUR stood there and cell FREED were
# empty. Sets RUN_TOTAL, the sum of the run lengths of five or more (what the game adds up for points), and
# RUN_LONGEST, the longest run of any length.
measure_runs() {
    local at=$1 colour=$2 freed=$3 d dr dc len sign r c n
    local row=$(((at - 1) / 9)) col=$(((at - 1) % 9))
    RUN_TOTAL=0
    RUN_LONGEST=0
    for d in "1 0" "0 1" "1 1" "1 -1"; do
        read -r dr dc <<<"$d"
        len=1
        for sign in 1 -1; do
            r=$((row + sign * dr))
            c=$((col + sign * dc))
            while ((r >= 0 && r < 9 && c >= 0 && c < 9)); do
                n=$((r * 9 + c + 1))
                ((n == freed)) && break
                [ "${CELLS[$((n - 1))]}" = "$colour" ] || break
                len=$((len + 1))
                r=$((r + sign * dr))
                c=$((c + sign * dc))
            done
        done
        ((len >= 5)) && RUN_TOTAL=$((RUN_TOTAL + len))
        ((len > RUN_LONGEST)) && RUN_LONGEST=$len
    done
}

# points TOTAL: the ladder.
points() {
    local t=$1
    if ((t < 5)); then echo 0
    elif ((t <= 8)); then echo $((2 * t))
    elif ((t == 9)); then echo 36
    elif ((t <= 14)); then echo $((6 * t))
    elif ((t <= 19)); then echo $((8 * t))
    elif ((t <= 24)); then echo $((10 * t))
    else echo 0
    fi
}

# reachable FROM: sets REACH to the empty cells a ball on FROM can reach through empty cells.
reachable() {
    local queue=("$1") seen=() at m k
    seen[$1]=1
    REACH=()
    for ((k = 0; k < ${#queue[@]}; k++)); do
        at=${queue[$k]}
        for m in $((at - 9)) $((at + 9)) $((at - 1)) $((at + 1)); do
            ((m < 1 || m > 81)) && continue
            if ((m == at - 1 || m == at + 1)) && (((m - 1) / 9 != (at - 1) / 9)); then continue; fi
            [ -n "${seen[$m]:-}" ] && continue
            [ "${CELLS[$((m - 1))]}" = "$EMPTY" ] || continue
            seen[$m]=1
            queue+=("$m")
            REACH+=("$m")
        done
    done
}

settled() {
    read_window || return 1
    local n
    for n in "${CELLS[@]}"; do [ "$n" != "$LIFTED" ] || return 1; done
    [ "${CELLS[*]}" != "${BEFORE[*]}" ] || return 1
    local first=("${CELLS[@]}")
    read_window && [ "${CELLS[*]}" = "${first[*]}" ]
}

# play_to_full_board: moves balls until the board is full. Until the game has scored, each move is the one
# that earns the most points, or else makes the longest line of one colour, so that a run forms; after that
# each move completes nothing, so that the board fills. Sets EXPECTED_SCORE to the points the moves earned
# by the ladder.
play_to_full_board() {
    EXPECTED_SCORE=0
    local moves=0 n m colour best_n best_m best_points best_longest p
    read_window || fail "cannot read the window"
    while [ "$(ball_count)" -lt 81 ]; do
        ((moves++ < 200)) || fail "no full board after 200 moves"
        # A caller's own look at the board before each move (it must leave the board as it was).
        declare -F before_move >/dev/null && before_move
        best_n= best_points=-1 best_longest=0
        for ((n = 1; n <= 81; n++)); do
            colour=${CELLS[$((n - 1))]}
            [ "$colour" != "$EMPTY" ] || continue
            reachable "$n"
            for m in "${REACH[@]}"; do
                measure_runs "$m" "$colour" "$n"
                p=$(points "$RUN_TOTAL")
                if ((EXPECTED_SCORE > 0)); then
                    # Scored once: now the board is filled as fast as it goes, with moves that complete nothing.
                    if ((p == 0)); then
                        best_n=$n best_m=$m best_points=0
                        break 2
                    fi
                    [ -n "$best_n" ] || best_n=$n best_m=$m best_points=$p
                elif ((p > best_points || (p == best_points && RUN_LONGEST > best_longest))); then
                    best_n=$n best_m=$m best_points=$p best_longest=$RUN_LONGEST
                fi
            done
        done
        [ -n "$best_n" ] || fail "no ball can move"
        EXPECTED_SCORE=$((EXPECTED_SCORE + best_points))
        BEFORE=("${CELLS[@]}")
        pick_up "$best_n" "move $moves"
        drop_on "$best_m"
        wait_until 30 "move $moves (cell $best_n to $best_m) to settle" settled
        # A run the move completed has vanished, the moved ball with it.
        if ((best_points > 0)); then
            [ "$(cell "$best_m")" = "$EMPTY" ] || fail "move $moves to cell $best_m should have completed a run"
        fi
    done
    echo "the board is full after $moves moves; expected score $EXPECTED_SCORE"
}

# score_file_bytes POINTS NAME: the 360 bytes of a fresh table after that one game, as hex. A game of no
# points does not enter (it is not above the empty entries), and the table stays empty.
score_file_bytes() {
    local p=$1 name=$2 k
    if ((p <= 0)); then
        for ((k = 0; k < 15 * 24; k++)); do printf '00'; done
        return
    fi
    printf '%02x%02x%02x%02x' $((p & 255)) $(((p >> 8) & 255)) $(((p >> 16) & 255)) $(((p >> 24) & 255))
    printf '%s' "$name" | od -An -tx1 -v | tr -d ' \n'
    for ((k = ${#name}; k < 20; k++)); do printf '20'; done
    for ((k = 0; k < 14 * 24; k++)); do printf '00'; done
}

file_hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# file_size_is FILE BYTES
file_size_is() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq "$2" ]; }
