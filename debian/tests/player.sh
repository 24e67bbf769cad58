# debian/tests/player.sh: sourced by the tests that play the installed game (bash, from the root of the
# unpacked source tree, as autopkgtest runs them): an Xvfb display of the test's own, the game started by
# the menu entry's command as a player, and a whole game played with real pointer input, by the source
# tree's own end-to-end helpers.
#
# The caller sets mode (the test's name). The window is read with ImageMagick (X's GetImage on the game's
# window), since the tree is not built and its window reader is a program of the build.
set -uo pipefail

src=$PWD
id=io.github.orbenza.Orbenza
work=$(mktemp -d "${AUTOPKGTEST_TMP:-${TMPDIR:-/tmp}}/$mode.XXXXXX")
# Pictures of a failure go where autopkgtest keeps them.
outdir=${AUTOPKGTEST_ARTIFACTS:-$work}
# For display.sh: its scratch folder and deadline.
tmp=$work
timeout_s=30

for helper in tests/install/helpers.sh tests/e2e/board.sh tests/wine/game.sh tests/install/display.sh; do
    [ -f "$src/$helper" ] || { echo "FAIL: no $helper: the test runs from the root of the source tree"; exit 1; }
done
# Their order matters: board.sh's fail (the window's picture and the game's output) replaces helpers.sh's;
# display.sh's start_xvfb (a display with a cookie) and start_game (a player's own environment, another
# user's through GAME_RUNNER) replace board.sh's and game.sh's (which starts the Windows build under Wine).
source "$src/tests/install/helpers.sh"
source "$src/tests/e2e/board.sh"
source "$src/tests/wine/game.sh"
source "$src/tests/install/display.sh"
WINDOW_PIXELS=own
E2E_STEP_PAUSE=0
probe=window_reader

# window_reader cells-of PNG: what tests/e2e/window_probe.cpp prints for a picture of the window, with
# ImageMagick: the fingerprints of the 81 cells (first line), the three previews (second) and a patch of
# background (third). A fingerprint is the signature of the cell's pixels, so two cells that show the same
# picture have the same one.
window_reader() {
    [ "$1" = cells-of ] || { echo "window_reader: only cells-of" >&2; return 2; }
    local size prints
    size=$(identify -format '%wx%h' "$2") || return 1
    [ "$size" = 356x410 ] || { echo "window is $size, not 356x410" >&2; return 1; }
    prints=$(convert "$2" -write mpr:window +delete \
        \( mpr:window -crop 288x288+28+92 +repage -crop 32x32 +repage \) \
        \( mpr:window -crop 32x32+124+44 +repage \) \( mpr:window -crop 32x32+156+44 +repage \) \
        \( mpr:window -crop 32x32+188+44 +repage \) \( mpr:window -crop 32x32+0+48 +repage \) \
        -format '%#\n' info: | cut -c1-16) || return 1
    [ "$(wc -l <<<"$prints")" -eq 85 ] || return 1
    sed -n 1,81p <<<"$prints" | paste -sd ' '
    sed -n 82,84p <<<"$prints" | paste -sd ' '
    sed -n 85p <<<"$prints"
}

finish() {
    stop_display
    [ -z "${on_finish:-}" ] || "$on_finish"
    rm -rf "$work"
}
trap finish EXIT

# launcher: the command the installed menu entry runs, in EXEC_ARGV; it must be the installed launcher.
launcher() {
    exec_command "/usr/share/applications/$id.desktop"
    [ "${EXEC_ARGV[*]}" = /usr/games/orbenza ] || fail "the menu entry runs ${EXEC_ARGV[*]}, not /usr/games/orbenza"
}

# play_as NAME HOME PLAYER VAR=VALUE...: starts the game as the menu does, for the player whose home folder
# is HOME, with that environment besides (XDG_RUNTIME_DIR and XAUTHORITY the player's own), waits for its
# empty board, enters PLAYER as the name, plays a whole game to a full board and leaves by Exit. Then
# HOME/.local/share/orbenza/Results.obz must hold that game, byte for byte, as the table of a player who had
# none. The game runs as GAME_RUNNER says.
play_as() {
    local name=$1 home=$2 player=$3
    shift 3
    local data=$home/.local/share/orbenza
    mkdir -p "$work/$name-start"
    chmod 755 "$work" "$work/$name-start"
    start_game "$name" "$work/$name-start" HOME="$home" "$@"
    wid=$WINDOW
    APP_PID=$game_pid
    wait_until 30 "the empty board" board_empty
    [ -f "$data/Results.obz" ] && [ ! -s "$data/Results.obz" ] ||
        fail "$name: no empty Results.obz in $data at the start"
    enter_name "$player"
    click_in "$wid" 61 19
    wait_until 30 "New to put five balls on the board" game_started
    play_to_full_board
    wait_until 30 "Results.obz to hold the table" file_size_is "$data/Results.obz" 360
    local want got
    want=$(score_file_bytes "$EXPECTED_SCORE" "$player")
    got=$(file_hex "$data/Results.obz")
    [ "$got" = "$want" ] || fail "$name: Results.obz holds $got, not $want"
    click_in "$wid" 20 19
    wait_until 30 "Exit to end the game" exited_with 0
    game_pid=
    [ -z "$(ls -A "$work/$name-start")" ] || fail "$name: the game wrote into the folder it was started in"
    echo "$name: a whole game as $player; $data/Results.obz holds its $EXPECTED_SCORE points"
}
