#!/usr/bin/env bash
# menu_start_test.sh: starts the installed game by its menu entry's command under Xvfb, as three players, and checks pictures, score files and the untouched installation.
# Usage: menu_start_test.sh SOURCE_DIR PREFIX
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
source "$(dirname "$0")/helpers.sh"

src=$1
prefix=$2
id=io.github.orbenza.Orbenza
timeout_s=30

for tool in Xvfb xdotool; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
    local status=$?
    [ -z "$game_pid" ] || { kill "$game_pid" 2> /dev/null || true; wait "$game_pid" 2> /dev/null || true; }
    [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2> /dev/null || true; wait "$xvfb_pid" 2> /dev/null || true; }
    if [ "$status" -eq 0 ]; then
        rm -rf "$tmp"
    else
        echo "screenshots and logs kept in $tmp" >&2
    fi
}
trap cleanup EXIT

# The command the menu runs.
exec_command "$prefix/share/applications/$id.desktop"

# listing DIR: every entry with its kind, mode, link target, time and contents.
listing() {
    (cd "$1" && find . -printf '%p %y %m %l %T@\n' | sort &&
        find . -type f -exec sha256sum {} + | sort -k 2)
}
listing "$prefix" > "$tmp/prefix.before"

# A display of our own: a free number, a fresh cookie, no network.
export XAUTHORITY=$tmp/Xauthority
: > "$XAUTHORITY"
start_xvfb() {
    local n tries cookie deadline
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    n=$((200 + RANDOM % 700))
    for tries in 1 2 3 4 5 6 7 8; do
        n=$((n + 1))
        # ORBENZA_XVFB_DISPLAY=N: display :N and no other.
        [ -z "${ORBENZA_XVFB_DISPLAY:-}" ] || n=$ORBENZA_XVFB_DISPLAY
        [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
        xauth -q -f "$XAUTHORITY" add ":$n" MIT-MAGIC-COOKIE-1 "$cookie"
        Xvfb ":$n" -auth "$XAUTHORITY" -nolisten tcp -screen 0 1024x768x24 > "$tmp/xvfb-$n.log" 2>&1 &
        xvfb_pid=$!
        deadline=$((SECONDS + timeout_s))
        while kill -0 "$xvfb_pid" 2> /dev/null && [ $SECONDS -lt $deadline ]; do
            # The server answering must be ours: a test running beside this
            # one may have taken the same number a moment earlier, and then
            # ours is about to give up. Xvfb's lock file names its owner.
            if DISPLAY=:$n xdotool getdisplaygeometry > /dev/null 2>&1 && kill -0 "$xvfb_pid" 2> /dev/null \
                && [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2> /dev/null)" = "$xvfb_pid" ]; then
                export DISPLAY=:$n
                return 0
            fi
            sleep 0.05
        done
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
        xvfb_pid=
    done
    fail "could not start Xvfb"
}
start_xvfb

# The board as the empty-cell picture makes it: nine by nine 32 x 32 cells.
convert "$prefix/share/games/orbenza/icons/8.ico[0]" -write mpr:cell +delete \
    -size 288x288 tile:mpr:cell "$tmp/board-installed.png"

# start_game NAME WORK_DIR VAR=VALUE...: runs the menu's command as a player
# with only the given environment, in WORK_DIR, and waits for the main
# window; sets WINDOW.
start_game() {
    local name=$1 work=$2
    shift 2
    mkdir -p "$tmp/$name-runtime"
    chmod 700 "$tmp/$name-runtime"
    (cd "$work" && exec env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" \
        QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp/$name-runtime" LANG=C.UTF-8 "$@" "${EXEC_ARGV[@]}") \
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

stop_game() {
    kill "$game_pid"
    wait "$game_pid" 2> /dev/null || true
    game_pid=
}

# Player one, started from an unrelated empty folder, with a data folder of
# their own.
work=$tmp/work
mkdir -p "$work" "$tmp/one/home"
data_one="$tmp/one/data home"
start_game one "$work" HOME="$tmp/one/home" XDG_DATA_HOME="$data_one"
board_shows one "$tmp/board-installed.png"
[ -f "$data_one/orbenza/Results.obz" ] || fail "one: no Results.obz in the data folder"
[ "$(readlink -f "$data_one/orbenza/icons")" = "$(readlink -f "$prefix/share/games/orbenza/icons")" ] ||
    fail "one: the data folder's icons is not the installed pictures"
[ -z "$(ls -A "$work")" ] || fail "one: the game wrote into its starting folder: $(ls -A "$work")"
[ ! -e "$tmp/one/home/Results.obz" ] || fail "one: Results.obz in the home folder"
stop_game

# A record of player one's, to show that player two does not share it.
{ printf '\x2a\x00\x00\x00'; printf '%-20s' 'Player One'; } >> "$data_one/orbenza/Results.obz"
cp "$data_one/orbenza/Results.obz" "$tmp/one-results"

# Player two, with the default data folder below their home.
mkdir -p "$tmp/two/home"
start_game two "$work" HOME="$tmp/two/home"
board_shows two "$tmp/board-installed.png"
results_two=$tmp/two/home/.local/share/orbenza/Results.obz
[ -f "$results_two" ] || fail "two: no Results.obz in ~/.local/share/orbenza"
[ ! -s "$results_two" ] || fail "two: the new score file is not empty"
cmp -s "$data_one/orbenza/Results.obz" "$tmp/one-results" || fail "two: player one's score file changed"
[ -z "$(ls -A "$work")" ] || fail "two: the game wrote into its starting folder: $(ls -A "$work")"
stop_game

# Player three keeps a picture set of their own, whose empty cell is plain
# violet: the board shows that, not the installed cell.
mkdir -p "$tmp/three/home" "$tmp/three/data/orbenza"
cp -r "$src/icons" "$tmp/three/data/orbenza/icons"
convert -size 32x32 xc:'#8040c0' "$tmp/three/data/orbenza/icons/8.ico"
convert -size 288x288 xc:'#8040c0' "$tmp/board-violet.png"
start_game three "$work" HOME="$tmp/three/home" XDG_DATA_HOME="$tmp/three/data"
board_shows three "$tmp/board-violet.png"
[ -d "$tmp/three/data/orbenza/icons" ] && [ ! -L "$tmp/three/data/orbenza/icons" ] ||
    fail "three: the player's own icons/ was replaced"
[ -f "$tmp/three/data/orbenza/Results.obz" ] || fail "three: no Results.obz in the data folder"
stop_game

listing "$prefix" > "$tmp/prefix.after"
diff -u "$tmp/prefix.before" "$tmp/prefix.after" || fail "the game or its launcher changed the installation"

echo "menu start: ok"
