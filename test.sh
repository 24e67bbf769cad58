#!/usr/bin/env bash
# test.sh: sets up a fresh Debian 12 machine if needed, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/setup.sh"
orbenza_build
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"
