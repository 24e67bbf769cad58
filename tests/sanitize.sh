#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sanitize.sh: builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own and runs every test there; any report fails it.
#
#   bash tests/sanitize.sh [BUILD_DIR]      (default: build-asan/ in the repository)
#
# The standard library checks its own indexes as well (_GLIBCXX_ASSERTIONS).
# Installs nothing: the packages are those of setup.sh. Every test runs, the
# windows' tests offscreen and the end-to-end and install tests under Xvfb,
# and so does every program they start. A report ends its program (the
# sanitizers' own exit status, or SIGABRT) and is written to
# BUILD_DIR/sanitizer-reports/, which must be empty at the end: that also
# catches a report from a game the install tests end with a signal.
# After the tests, the soak plays whole games for a minute (ORBENZA_SOAK_SECONDS
# seconds instead when set).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# The asan preset (CMakePresets.json) holds the options; the folder may be another than its own.
(cd "$root" && cmake --preset asan -B "$build")
cmake --build "$build" -j "$(nproc)"

# The programs carry the same options (tests/sanitizer_options.cpp); they
# are given here as well so that the run says what it runs with.
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# The paths are quoted: the sanitizers split their options at blanks and colons.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:check_initialization_order=1:fast_unwind_on_malloc=0:log_path=\"$reports/report\""
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=\"$reports/report\""
export LSAN_OPTIONS="print_suppressions=0:suppressions=\"$root/tests/lsan.supp\""
# The report holds the stack already; Qt Test need not attach a debugger for another.
export QTEST_DISABLE_STACK_DUMP=1

status=0
(cd "$root" && ctest --preset asan --test-dir "$build" -j "$(nproc)") || status=$?

# Then whole games of random moves for a minute (tests/soak/README.md); it
# prints its seed, so a violation can be replayed.
# It links no Qt library, so the fast unwinder serves it, and it plays three
# times as many games in the minute with it.
ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=1" \
    "$build/tests/soak/orbenza_soak" --games 1000000 --seconds "${ORBENZA_SOAK_SECONDS:-60}" || status=1

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
    while IFS= read -r report; do
        echo "=== $report"
        cat "$report"
    done <<<"$found"
    echo "FAIL: the sanitizers reported $(echo "$found" | wc -l) time(s); the reports are in $reports"
    status=1
fi
exit $status
