# SPDX-License-Identifier: MIT
# display.sh: shared by the install tests that start the real game (sourced by bash after helpers.sh): an Xvfb of the test's own, starting the game, and reading its board off the screen.
#
# The caller sets tmp (a scratch folder, removed by its own clean-up) and
# timeout_s, and in its clean-up ends game_pid and xvfb_pid when set.
# ORBENZA_XVFB_DISPLAY=N makes it use display :N and no other;
# ORBENZA_XVFB_DISPLAYS, when set, lists the display numbers to try (for a
# machine whose displays are handed out); otherwise Xvfb takes the first
# number that is free.

game_pid=
xvfb_pid=

# listing DIR: every entry with its kind, mode, link target, time and contents.
listing() {
    (cd "$1" && find . -printf '%p %y %m %l %T@\n' | sort &&
        find . -type f -exec sha256sum {} + | sort -k 2)
}

# start_xvfb: a display of our own: a free number, a fresh cookie in
# $tmp/Xauthority, no network. Exports DISPLAY and XAUTHORITY.
#
# A number is free only when its lock file and both of its sockets are: the
# abstract socket is shared by every mount namespace on the machine, so a
# server in another chroot or container can hold it with no lock file here.
# Then Xvfb only says "server already running" and runs on, while clients
# reach the other server. Left to choose (-displayfd), Xvfb skips such
# numbers itself; a number given by the caller is given up instead. The
# server reads every cookie of its -auth file whatever display it names, so
# the cookie goes in before the number is known. -noreset: the probe below
# is the first client, and a server resetting as it leaves may turn the
# game away.
start_xvfb() {
    local n cookie deadline candidates log taken owner
    local options=(-auth "$tmp/Xauthority-server" -nolisten tcp -noreset -screen 0 1024x768x24)
    export XAUTHORITY=$tmp/Xauthority
    : > "$XAUTHORITY"
    : > "$tmp/Xauthority-server"
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    xauth -q -f "$tmp/Xauthority-server" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    if [ -n "${ORBENZA_XVFB_DISPLAY:-}" ]; then
        candidates=("$ORBENZA_XVFB_DISPLAY")
    elif [ -n "${ORBENZA_XVFB_DISPLAYS:-}" ]; then
        read -r -a candidates <<< "$ORBENZA_XVFB_DISPLAYS"
    else
        candidates=(any)
    fi
    for n in "${candidates[@]}"; do
        log=$tmp/xvfb-$n.log
        deadline=$((SECONDS + timeout_s))
        if [ "$n" = any ]; then
            : > "$tmp/xvfb-number"
            Xvfb -displayfd 3 "${options[@]}" 3> "$tmp/xvfb-number" > "$log" 2>&1 &
            xvfb_pid=$!
            until [ -s "$tmp/xvfb-number" ]; do
                kill -0 "$xvfb_pid" 2> /dev/null && [ $SECONDS -lt $deadline ] ||
                    fail "Xvfb did not start: $(cat "$log")"
                sleep 0.05
            done
            n=$(head -n 1 "$tmp/xvfb-number")
            # Its log names the numbers it passed over. It makes no lock
            # file: the sockets it holds are its claim.
            taken=/dev/null
            owner=$xvfb_pid
        else
            [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
            Xvfb ":$n" "${options[@]}" > "$log" 2>&1 &
            xvfb_pid=$!
            taken=$log
            owner=
        fi
        xauth -q -f "$XAUTHORITY" add ":$n" MIT-MAGIC-COOKIE-1 "$cookie"
        while kill -0 "$xvfb_pid" 2> /dev/null && [ $SECONDS -lt $deadline ] &&
            ! grep -q 'server already running' "$taken"; do
            # The server answering must be ours: a test running beside this
            # one may have taken the same number a moment earlier, and then
            # ours is about to give up. Xvfb's lock file names its owner.
            if DISPLAY=:$n xdotool getdisplaygeometry > /dev/null 2>&1 && kill -0 "$xvfb_pid" 2> /dev/null \
                && [ "${owner:-$(tr -d ' \n' < "/tmp/.X$n-lock" 2> /dev/null)}" = "$xvfb_pid" ] \
                && ! grep -q 'server already running' "$taken"; then
                export DISPLAY=:$n
                return 0
            fi
            sleep 0.05
        done
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
        xvfb_pid=
    done
    fail "could not start Xvfb on any of the displays ${candidates[*]}"
}

# empty_board ICONS OUT.png: the board as the empty-cell picture of ICONS
# makes it: nine by nine 32 x 32 cells.
empty_board() {
    convert "$1/8.ico[0]" -write mpr:cell +delete -size 288x288 tile:mpr:cell "$2"
}

# start_game NAME WORK_DIR VAR=VALUE...: runs the command EXEC_ARGV as a
# player with only the given environment (a later VAR overrides the
# defaults), in WORK_DIR, and waits for the main window; sets WINDOW. The
# array GAME_RUNNER, when set, is put in front of the command (to run it as
# another user, say).
start_game() {
    local name=$1 work=$2
    shift 2
    mkdir -p "$tmp/$name-runtime"
    chmod 700 "$tmp/$name-runtime"
    (cd "$work" && exec ${GAME_RUNNER[@]+"${GAME_RUNNER[@]}"} env -i PATH=/usr/bin:/bin \
        DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" QT_QPA_PLATFORM=xcb \
        XDG_RUNTIME_DIR="$tmp/$name-runtime" LANG=C.UTF-8 "$@" "${EXEC_ARGV[@]}") \
        > "$tmp/$name.log" 2>&1 &
    game_pid=$!
    local deadline=$((SECONDS + timeout_s))
    WINDOW=
    until WINDOW=$(xdotool search --onlyvisible --name '^Orbenza for Windows$' 2> /dev/null); do
        kill -0 "$game_pid" 2> /dev/null || fail "$name: the game ended before its window showed: $(cat "$tmp/$name.log")"
        [ $SECONDS -lt $deadline ] || fail "$name: no window 'Orbenza for Windows' within $timeout_s s"
        sleep 0.05
    done
    [ "$(echo "$WINDOW" | wc -l)" -eq 1 ] || fail "$name: more than one main window"
}

# board_shows NAME EXPECTED.png: waits until the board area of the window
# matches the picture pixel for pixel.
board_shows() {
    local name=$1 expected=$2 X Y WIDTH HEIGHT SCREEN WINDOW_ID diff
    local deadline=$((SECONDS + timeout_s))
    eval "$(xdotool getwindowgeometry --shell "$WINDOW" | sed 's/^WINDOW=/WINDOW_ID=/')"
    while :; do
        import -window root "$tmp/$name-screen.png"
        convert "$tmp/$name-screen.png" -crop "288x288+$((X + 28))+$((Y + 92))" +repage "$tmp/$name-board.png"
        diff=$(compare -metric AE "$tmp/$name-board.png" "$expected" null: 2>&1) || true
        [ "$diff" != 0 ] || return 0
        [ $SECONDS -lt $deadline ] ||
            fail "$name: the board differs from $(basename "$expected") in $diff pixels; the game said: $(cat "$tmp/$name.log")"
        sleep 0.1
    done
}

# stop_game: ends the game start_game started.
stop_game() {
    kill "$game_pid"
    wait "$game_pid" 2> /dev/null || true
    game_pid=
}

# stop_display: ends the game and the display, if running; for clean-ups.
stop_display() {
    [ -z "$game_pid" ] || { kill "$game_pid" 2> /dev/null || true; wait "$game_pid" 2> /dev/null || true; }
    [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2> /dev/null || true; wait "$xvfb_pid" 2> /dev/null || true; }
    game_pid=
    xvfb_pid=
}

# end_scratch STATUS: removes $tmp after a pass; after a failure keeps it,
# with the screenshots and the game's output, and says where.
end_scratch() {
    if [ "$1" -eq 0 ]; then
        rm -rf "$tmp"
    else
        echo "screenshots and logs kept in $tmp" >&2
    fi
}
