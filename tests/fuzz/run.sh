#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/fuzz/run.sh: builds the libFuzzer targets and runs each for SECONDS (default 60) from its committed corpus.
#
# Usage: tests/fuzz/run.sh [SECONDS]
# ORBENZA_FUZZ_BUILD_DIR names the build folder (default build-fuzz/ under the
# repository). Needs clang and libclang-rt-dev; installs nothing. New
# inputs go to a temporary folder, so the committed corpus never grows; a
# crashing input is kept in the build folder's fuzz-artifacts/ and the script
# exits non-zero.
set -euo pipefail

seconds=${1:-60}
case $seconds in
    '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ORBENZA_FUZZ_BUILD_DIR:-$root/build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# The fuzz preset (CMakePresets.json) holds the options and the targets; the folder may be another than its own.
(cd "$root" && cmake --preset fuzz -B "$build")
if [ "$build" = "$root/build-fuzz" ]; then
    (cd "$root" && cmake --build --preset fuzz -j "$(nproc)")
else
    cmake --build "$build" --target fuzz_score_table fuzz_score_file fuzz_rules -j "$(nproc)"
fi

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The file target's temporary folder goes on a memory file system where
# there is one: every run replaces the file, and on a disk the sync that
# replacing entails costs four fifths of the run.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

failed=()
for target in score_table score_file rules; do
    case $target in
        score_table | score_file) max_len=1024 ;;
        rules) max_len=4096 ;;
    esac
    mkdir -p "$work/$target"
    echo "== fuzz_$target for ${seconds}s"
    # The first folder takes the new inputs; the committed one only seeds.
    # libFuzzer's progress goes to a log; its last lines are shown, and all
    # of it when the target fails.
    log="$artifacts/$target.log"
    if "$build/tests/fuzz/fuzz_$target" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" \
        "$work/$target" "$here/corpus_$target" > "$log" 2>&1; then
        grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
    else
        cat "$log"
        failed+=("fuzz_$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
echo "fuzzing: no faults in ${seconds}s per target"
