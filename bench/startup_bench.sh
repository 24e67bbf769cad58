#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# startup_bench.sh: the game's start-up against an empty QMainWindow's, side by side, under a private Xvfb and offscreen.
#
#   bash bench/startup_bench.sh [BUILD_DIR [RUNS]]     (default: build-bench2/, 40 runs of each)
#
# BUILD_DIR is a build with -DORBENZA_BUILD_BENCH=ON. Both programs start in
# a scratch folder holding icons/ and a full Results.obz, with the same
# environment; the runner alternates them and prints the median wall time
# and peak resident memory of each and their ratio, first under Xvfb (xcb),
# then offscreen. Needs Xvfb for the first part, which is skipped without it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench2}
runs=${2:-40}
bench=$build/bench
for program in orbenza_startup_runner orbenza_startup_game orbenza_startup_floor; do
    [ -x "$bench/$program" ] || { echo "no $bench/$program: build with -DORBENZA_BUILD_BENCH=ON" >&2; exit 2; }
done
bench=$(cd "$bench" && pwd)

work=$(mktemp -d)
xvfb_pid=
finish() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

# The game's folder: its pictures and a table of fifteen scores.
mkdir -p "$work/play" "$work/runtime"
chmod 700 "$work/runtime"
cp -r "$root/icons" "$work/play/icons"
for k in $(seq 1 15); do
    printf "\\x$(printf %02x $((200 - 10 * k)))\\x00\\x00\\x00"
    printf '%-20s' "Player $k"
done > "$work/play/Results.obz"
cd "$work/play"

unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI
export XDG_RUNTIME_DIR=$work/runtime

echo "$(date -u +%F), $(nproc) cores: $(lscpu | sed -n 's/^Model name: *//p')"

if command -v Xvfb >/dev/null 2>&1; then
    # A display of our own: Xvfb picks a free number and writes it when up.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
        sleep 0.05
    done
    [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    echo
    echo "xcb (Xvfb :$(head -n 1 "$work/display")), $runs runs of each:"
    DISPLAY=:$(head -n 1 "$work/display") QT_QPA_PLATFORM=xcb \
        "$bench/orbenza_startup_runner" "$runs" "$bench/orbenza_startup_game" "$bench/orbenza_startup_floor"
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
else
    echo "Xvfb is not installed: no xcb figures"
fi

echo
echo "offscreen, $runs runs of each:"
env -u DISPLAY QT_QPA_PLATFORM=offscreen \
    "$bench/orbenza_startup_runner" "$runs" "$bench/orbenza_startup_game" "$bench/orbenza_startup_floor"
