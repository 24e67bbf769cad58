#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# launcher_test.sh: the installed launcher, copied into a stand-in installation whose "game" reports where it was started.
# Usage: launcher_test.sh PREFIX
#
# The stand-in lets every way a player's data folder can look be tried
# without a display; the real game under the launcher is menu_start_test.sh.
set -euo pipefail
source "$(dirname "$0")/helpers.sh"

prefix=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The stand-in installation, moved away from the real one (and with a blank
# in its path) to show that the launcher finds everything relative to itself.
inst="$tmp/moved install"
mkdir -p "$inst/bin" "$inst/libexec/orbenza" "$inst/share/games/orbenza/icons"
cp "$prefix/bin/orbenza" "$inst/bin/orbenza"
cat > "$inst/libexec/orbenza/orbenza" <<'EOF'
#!/bin/sh
{ pwd -P; echo "$#"; } > "$ORBENZA_TEST_REPORT"
EOF
chmod +x "$inst/libexec/orbenza/orbenza"
pictures=$(cd -P "$inst/share/games/orbenza/icons" && pwd -P)

# launch NAME [VAR=VALUE...]: runs the launcher for a fresh player NAME with
# only the given environment, from an empty working directory; sets HOME_DIR,
# WORK_DIR, STATUS and ERRORS, and RAN_IN to the game's working directory
# ("" when the game was not started).
LAUNCHER=$inst/bin/orbenza
launch() {
    local name=$1
    shift
    HOME_DIR="$tmp/$name/home"
    WORK_DIR="$tmp/$name/work dir"
    mkdir -p "$HOME_DIR" "$WORK_DIR"
    rm -f "$tmp/report"
    STATUS=0
    (cd "$WORK_DIR" && env -i PATH=/usr/bin:/bin ORBENZA_TEST_REPORT="$tmp/report" "$@" "$LAUNCHER") \
        2> "$tmp/$name/errors" || STATUS=$?
    ERRORS=$(cat "$tmp/$name/errors")
    RAN_IN=
    if [ -f "$tmp/report" ]; then
        RAN_IN=$(sed -n 1p "$tmp/report")
        [ "$(sed -n 2p "$tmp/report")" = 0 ] || fail "$name: the game got arguments"
    fi
    [ -z "$(ls -A "$WORK_DIR")" ] || fail "$name: the launcher wrote into the working directory: $(ls -A "$WORK_DIR")"
}

# started NAME FOLDER: the game ran in FOLDER, which holds the installed
# pictures as a link and is the player's alone.
started_with_link() {
    local name=$1 folder=$2
    [ "$STATUS" -eq 0 ] || fail "$name: the launcher failed ($STATUS): $ERRORS"
    [ "$RAN_IN" = "$(cd -P "$folder" && pwd -P)" ] || fail "$name: the game ran in '$RAN_IN', not '$folder'"
    [ -L "$folder/icons" ] || fail "$name: $folder/icons is no link"
    [ "$(readlink "$folder/icons")" = "$pictures" ] ||
        fail "$name: icons leads to '$(readlink "$folder/icons")', not the installed pictures"
    [ "$(stat -c %a "$folder")" = 700 ] || fail "$name: the data folder has mode $(stat -c %a "$folder")"
}

# The player's data folder, by the environment the menu passes on.
launch xdg-set HOME="$tmp/xdg-set/home" XDG_DATA_HOME="$tmp/xdg-set/my data"
started_with_link xdg-set "$tmp/xdg-set/my data/orbenza"
[ -z "$(ls -A "$HOME_DIR")" ] || fail "xdg-set: the launcher wrote into HOME"

launch xdg-unset HOME="$tmp/xdg-unset/home"
started_with_link xdg-unset "$HOME_DIR/.local/share/orbenza"

launch xdg-empty HOME="$tmp/xdg-empty/home" XDG_DATA_HOME=
started_with_link xdg-empty "$HOME_DIR/.local/share/orbenza"

# A relative XDG_DATA_HOME is no data folder at all.
launch xdg-relative HOME="$tmp/xdg-relative/home" XDG_DATA_HOME=relative/data
started_with_link xdg-relative "$HOME_DIR/.local/share/orbenza"

# Started again, the player's folder and its link stay as they are.
launch xdg-set HOME="$tmp/xdg-set/home" XDG_DATA_HOME="$tmp/xdg-set/my data"
started_with_link xdg-set "$tmp/xdg-set/my data/orbenza"

# A link elsewhere to the launcher (a bin folder of the player's own).
mkdir -p "$tmp/linked/bin"
ln -s "../../moved install/bin/orbenza" "$tmp/linked/bin/orbenza"
LAUNCHER=$tmp/linked/bin/orbenza
launch linked HOME="$tmp/linked/home"
started_with_link linked "$HOME_DIR/.local/share/orbenza"
LAUNCHER=$inst/bin/orbenza

# The player's own icons/: a folder, a link to a folder, even a link that
# leads nowhere, are theirs and stay untouched.
describe() {
    if [ -L "$1" ]; then
        echo "link to $(readlink "$1")"
    else
        stat -c '%F %i %Y' "$1"
        ls -A "$1"
    fi
}
own_icons() {
    local name=$1 kind=$2 folder="$tmp/$1/home/.local/share/orbenza"
    mkdir -p "$folder" "$tmp/$name/my pictures"
    echo mine > "$tmp/$name/my pictures/1.ico"
    case $kind in
        folder) cp -r "$tmp/$name/my pictures" "$folder/icons" ;;
        link) ln -s "$tmp/$name/my pictures" "$folder/icons" ;;
        dangling) ln -s "$tmp/$name/gone" "$folder/icons" ;;
    esac
    local before
    before=$(describe "$folder/icons")
    launch "$name" HOME="$tmp/$name/home"
    [ "$STATUS" -eq 0 ] || fail "$name: the launcher failed ($STATUS): $ERRORS"
    [ "$RAN_IN" = "$(cd -P "$folder" && pwd -P)" ] || fail "$name: the game ran in '$RAN_IN'"
    [ "$(describe "$folder/icons")" = "$before" ] || fail "$name: the player's icons ($kind) were changed"
}
own_icons own-folder folder
own_icons own-link link
own_icons own-dangling dangling

# A link left by an earlier installation that is gone now is renewed.
stale="$tmp/stale/home/.local/share/orbenza"
mkdir -p -m 700 "$stale"
ln -s "$tmp/removed prefix/share/games/orbenza/icons" "$stale/icons"
launch stale HOME="$tmp/stale/home"
started_with_link stale "$stale"

# A data folder the player made with a mode of their own keeps it.
mkdir -p -m 755 "$tmp/own-mode/home/.local/share/orbenza"
launch own-mode HOME="$tmp/own-mode/home"
[ "$STATUS" -eq 0 ] && [ -n "$RAN_IN" ] || fail "own-mode: the launcher failed ($STATUS): $ERRORS"
[ "$(stat -c %a "$tmp/own-mode/home/.local/share/orbenza")" = 755 ] || fail "own-mode: the folder's mode was changed"

# No data folder to be had: the launcher says why and the game is not started.
launch no-home
[ "$STATUS" -ne 0 ] && [ -z "$RAN_IN" ] || fail "no-home: the launcher went on without HOME"
case $ERRORS in *HOME*) ;; *) fail "no-home: the message does not name HOME: $ERRORS" ;; esac

echo "a file, not a folder" > "$tmp/blocked-data"
launch blocked HOME="$tmp/blocked/home" XDG_DATA_HOME="$tmp/blocked-data"
[ "$STATUS" -ne 0 ] && [ -z "$RAN_IN" ] || fail "blocked: the launcher went on without a data folder"
[ -n "$ERRORS" ] || fail "blocked: the launcher failed without a message"

# Nothing of the installation was written.
[ -z "$(ls -A "$inst/share/games/orbenza/icons")" ] || fail "the launcher wrote into the installed pictures"
[ "$(find "$inst" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$inst" "$inst/bin" "$inst/bin/orbenza" \
    "$inst/libexec" "$inst/libexec/orbenza" "$inst/libexec/orbenza/orbenza" "$inst/share" \
    "$inst/share/games" "$inst/share/games/orbenza" "$inst/share/games/orbenza/icons" | sort | tr '\n' ' ')" ] ||
    fail "the launcher wrote into the installation: $(find "$inst")"

echo "launcher: ok"
