#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/debian13/readme_run.sh: the README's first command, bash run.sh, as a player gives it from a
# terminal of a desktop session: on a display (an Xvfb of its own), it sets up what is missing, builds the
# game and starts it; the main window must show, and Exit must then end it with status 0.
#
#   bash tests/debian13/readme_run.sh
#
# Run by tests/debian13/run.sh inside the Debian 13 system, before the test command, so that the build
# it checks is the first one of a fresh clone. ORBENZA_README_RUN_TIMEOUT (default 1800 s) bounds the
# set-up and the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/install/helpers.sh"
source "$root/tests/install/display.sh"
tmp=$(mktemp -d)
timeout_s=20
run_pid=
cleanup() {
    [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || fail "Xvfb and xdotool are needed (setup.sh installs them)"
start_xvfb

# As from a terminal: the session's display, no locale beyond C.UTF-8, nothing of the test's own.
(cd "$root" && exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$HOME" \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" bash run.sh) >"$tmp/run.log" 2>&1 &
run_pid=$!
deadline=$((SECONDS + ${ORBENZA_README_RUN_TIMEOUT:-1800}))
# Only a mapped window takes a click.
until wid=$(xdotool search --onlyvisible --name '^Orbenza for Windows$' 2>/dev/null | head -n 1) && [ -n "$wid" ]; do
    kill -0 "$run_pid" 2>/dev/null || { tail -n 40 "$tmp/run.log" >&2; fail "bash run.sh ended before the game's window showed"; }
    [ $SECONDS -lt $deadline ] || { tail -n 40 "$tmp/run.log" >&2; fail "no window 'Orbenza for Windows' from bash run.sh in time"; }
    sleep 0.5
done
echo "readme_run.sh: bash run.sh showed the game's window after $SECONDS s"

# Exit, the first button of the toolbar; pressed again while the game has not yet ended (the first press
# may come before the window takes input).
deadline=$((SECONDS + 60))
while kill -0 "$run_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the game did not end on Exit"
    xdotool mousemove --window "$wid" 20 19 click 1 2>/dev/null || true
    sleep 2
done
status=0
wait "$run_pid" || status=$?
run_pid=
[ "$status" -eq 0 ] || { tail -n 40 "$tmp/run.log" >&2; fail "the game ended with status $status on Exit"; }
echo "PASS: bash run.sh set up, built and started the game; its window showed and Exit ended it"
