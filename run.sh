#!/usr/bin/env bash
# run.sh: sets up a fresh Debian 12 or 13 machine if needed, builds the game and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/setup.sh"
orbenza_build
# The game reads icons/ and keeps Results.obz in its working directory; the
# build folder of the program holds a copy of icons/.
cd "$root/build/ui"
exec ./orbenza
