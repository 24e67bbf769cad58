#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
source "$(dirname "$0")/display.sh"
cleanup() {
    local status=$?
    stop_display
    end_scratch "$status"
}
trap cleanup EXIT

# The command the menu runs.
exec_command "$prefix/share/applications/$id.desktop"
listing "$prefix" > "$tmp/prefix.before"

start_xvfb
empty_board "$prefix/share/games/orbenza/icons" "$tmp/board-installed.png"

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
