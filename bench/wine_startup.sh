#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# wine_startup.sh: start-up of Windows programs under Wine, side by side, alternated in one run.
#
#   bash bench/wine_startup.sh RUNS NAME=PROGRAM.exe [ARGUMENT...] -- NAME=PROGRAM.exe ... 
#
# Each PROGRAM is a start-up program of the Windows build with -DORBENZA_BUILD_BENCH=ON (bench/startup_game.cpp,
# bench/startup_floor.cpp): it prints "first-frame ..." once its window has painted its first frame, and
# ends. Each starts in a scratch folder holding a copy of the folder it lies in (its DLLs and plugins, if it
# has any), the game's icons/ and a full Results.obz, in one Wine prefix on a private Xvfb display, with its
# wineserver kept running so that no start pays for it. The time is the host's, from the start of wine to
# the line arriving; the runs go round the programs in turn (one warm-up run each first) and the medians
# are printed with each program's ratio to the first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=$1
shift
names=() programs=() arguments=()
while [ $# -gt 0 ]; do
    entry=$1
    shift
    args=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
    [ "${1:-}" = -- ] && shift
    names+=("${entry%%=*}")
    programs+=("$(realpath "${entry#*=}")")
    arguments+=("${args[*]:-}")
done
[ ${#names[@]} -ge 1 ] || { echo "usage: wine_startup.sh RUNS NAME=PROGRAM.exe [ARGUMENT...] [-- NAME=...]" >&2; exit 2; }

source "$root/windows/wine-env.sh"
trap wine_end EXIT
wine_begin --display
wineserver -p  # kept running until wine_end
for k in "${!names[@]}"; do
    folder=$WINE_SCRATCH/run-$k
    mkdir -p "$folder"
    cp -r "$(dirname "${programs[$k]}")/." "$folder/"
    rm -rf "$folder/icons"
    cp -r "$root/icons" "$folder/icons"
    for n in $(seq 1 15); do
        printf "\\x$(printf %02x $((200 - 10 * n)))\\x00\\x00\\x00"
        printf '%-20s' "Player $n"
    done >"$folder/Results.obz"
done

# one K: the milliseconds from the start of wine to the program's first frame.
one() {
    local k=$1 folder=$WINE_SCRATCH/run-$1 start line
    start=$EPOCHREALTIME
    coproc RUN { cd "$folder" && exec wine "./$(basename "${programs[$k]}")" ${arguments[$k]} 2>/dev/null; }
    line=
    while read -r line <&"${RUN[0]}"; do
        [[ $line == first-frame* ]] && break
    done
    local now=$EPOCHREALTIME
    wait "$RUN_PID" 2>/dev/null || true
    [[ $line == first-frame* ]] || { echo "${names[$k]} ended without a first frame" >&2; exit 1; }
    echo $(( (${now/./} - ${start/./}) / 1000 ))
}
declare -A times=()
for k in "${!names[@]}"; do one "$k" >/dev/null; done
for _ in $(seq 1 "$runs"); do
    for k in "${!names[@]}"; do times[$k]+="$(one "$k") "; done
done
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
echo "$(date -u +%F), $(nproc) cores, $(wine --version), $runs runs of each, alternated:"
base=$(median "${times[0]}")
for k in "${!names[@]}"; do
    m=$(median "${times[$k]}")
    printf '  %-28s median %6s ms  (%s x the first)\n' "${names[$k]}" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN {printf "%.3f", a / b}')"
done
