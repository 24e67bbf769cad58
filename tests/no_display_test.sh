#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# no_display_test.sh: the game, run.sh and the installed launcher where there is no screen: one clear line and status 1, no core dump.
#
#   no_display_test.sh program ORBENZA    the program, in environments without a display
#   no_display_test.sh run-sh SOURCE_DIR  run.sh, copied beside a stand-in set-up and build
#   no_display_test.sh launcher PREFIX    the installed launcher and game, without a display
set -euo pipefail

mode=$1
target=$(readlink -f -- "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A display number no X server here listens on: no socket, no lock, and no
# abstract socket (those are shared with servers in other mount namespaces).
free_display() {
    local n
    for ((n = 941; n < 1041; n++)); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] ||
            grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2> /dev/null || { echo ":$n"; return; }
    done
    echo ":941"
}

# expect CASE STATUS PATTERN [ENV...] -- COMMAND...: runs COMMAND in a folder of
# its own with nothing in its environment but ENV, and checks its exit status
# and that one line of its standard error matches PATTERN (grep -E); no core is
# left behind.
expect() {
    local name=$1 status=$2 pattern=$3
    shift 3
    local environment=()
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    local folder="$tmp/case $((++cases))"
    mkdir -p "$folder"
    local got=0
    (cd "$folder" && ulimit -c unlimited 2>/dev/null; exec env -i "${environment[@]}" "$@") \
        >"$folder/out" 2>"$folder/err" </dev/null || got=$?
    if [ "$got" -ne "$status" ]; then
        fail "$name: status $got, not $status"
        sed 's/^/    /' "$folder/err"
        return
    fi
    if [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$folder/err"; then
        fail "$name: standard error has no line matching: $pattern"
        sed 's/^/    /' "$folder/err"
        return
    fi
    if compgen -G "$folder/core*" >/dev/null; then
        fail "$name: a core was dumped"
        return
    fi
    echo "ok: $name: status $got${pattern:+, $(grep -Em1 -- "$pattern" "$folder/err")}"
}
cases=0

no_display='found no display to show its window on: neither DISPLAY nor WAYLAND_DISPLAY is set\. Start it from a desktop session\.$'
not_opened='found no display to show its window on: the display could not be opened \(.*\)\. Start it from a desktop session\.$'

case $mode in
program)
    orbenza=$target
    display=$(free_display)
    expect "no environment at all" 1 "^Orbenza for Windows $no_display" -- "$orbenza"
    expect "DISPLAY and WAYLAND_DISPLAY empty" 1 "^Orbenza for Windows $no_display" \
        DISPLAY= WAYLAND_DISPLAY= -- "$orbenza"
    expect "DISPLAY names no server" 1 "^Orbenza for Windows $not_opened" DISPLAY="$display" -- "$orbenza"
    mkdir -m 700 "$tmp/runtime"
    expect "WAYLAND_DISPLAY names no compositor" 1 "^Orbenza for Windows $not_opened" \
        WAYLAND_DISPLAY=orbenza-none XDG_RUNTIME_DIR="$tmp/runtime" -- "$orbenza"
    expect "QT_QPA_PLATFORM=xcb without DISPLAY" 1 "QT_QPA_PLATFORM xcb\)" QT_QPA_PLATFORM=xcb -- "$orbenza"
    # Before the toolkit has tried anything: none of its own lines.
    if grep -q 'qt\.qpa' "$tmp/case 1/err"; then fail "the toolkit ran without any display"; fi
    ;;
run-sh)
    # run.sh beside a stand-in set-up, whose build only notes that it ran and
    # leaves a "game" that notes that it started.
    root="$tmp/game source"
    mkdir -p "$root"
    cp "$target/run.sh" "$root/run.sh"
    cat >"$root/setup.sh" <<'STUB'
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
echo set-up >>"$here/ran"
orbenza_build() {
    echo build >>"$here/ran"
    mkdir -p "$here/build/ui"
    printf '#!/bin/sh\necho game >>"%s/ran"\n' "$here" >"$here/build/ui/orbenza"
    chmod +x "$here/build/ui/orbenza"
}
STUB
    # ran CASE WANTED: what the stand-ins noted, one word a line, is WANTED.
    ran() {
        local noted=
        [ -f "$root/ran" ] && noted=$(tr '\n' ' ' <"$root/ran")
        [ "$noted" = "$2" ] || fail "$1: ran '$noted', not '$2'"
        rm -f "$root/ran"
    }
    path=PATH=$PATH
    expect "run.sh without a display" 1 '^run\.sh: there is no screen to show the game on .*desktop session\.$' \
        "$path" HOME="$tmp" -- bash "$root/run.sh"
    ran "run.sh without a display" ""
    [ "$(wc -l <"$tmp/case 1/err")" -eq 1 ] || fail "run.sh said more than one line"
    expect "run.sh, DISPLAY and WAYLAND_DISPLAY empty" 1 '^run\.sh: there is no screen' \
        "$path" DISPLAY= WAYLAND_DISPLAY= -- bash "$root/run.sh"
    ran "run.sh, DISPLAY and WAYLAND_DISPLAY empty" ""
    # With a display (or a platform that needs none) it goes on as before.
    for given in DISPLAY=:0 WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=offscreen; do
        expect "run.sh with $given" 0 '' "$path" "$given" -- bash "$root/run.sh"
        ran "run.sh with $given" "set-up build game "
    done
    ;;
launcher)
    prefix=$target
    mkdir -p "$tmp/home"
    expect "the installed launcher without a display" 1 "^Orbenza for Windows $no_display" \
        PATH=/usr/bin:/bin HOME="$tmp/home" -- "$prefix/bin/orbenza"
    ;;
*)
    echo "usage: no_display_test.sh program|run-sh|launcher TARGET" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ] || { echo "FAIL: $failures failures in $cases cases"; exit 1; }
echo "PASS: $cases cases"
