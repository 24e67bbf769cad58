#!/usr/bin/env bash
# test.sh: sets up a fresh Debian 12 machine if needed, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/setup.sh"
orbenza_build
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"

# The score table, the score file and the rules under libFuzzer, a minute each from their corpora.
bash "$root/tests/fuzz/run.sh" 60

# Last, the whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$root/tests/sanitize.sh" "$root/build-asan"
