#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run.sh: sets up a fresh Debian 12 or 13 machine if needed, builds the game and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
# Without a screen the game cannot show its window: say so before anything is
# installed or built. The same rule as the game's own: a platform named in
# QT_QPA_PLATFORM (offscreen, say) is left to it, and a Wayland session may
# find its compositor without WAYLAND_DISPLAY.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [ "${XDG_SESSION_TYPE:-}" != wayland ]; then
    echo "run.sh: there is no screen to show the game on (neither DISPLAY nor WAYLAND_DISPLAY is set): start it from a terminal of a desktop session." >&2
    exit 1
fi
source "$root/setup.sh"
orbenza_build
# The game reads icons/ and keeps Results.obz in its working directory; the
# build folder of the program holds a copy of icons/.
cd "$root/build/ui"
exec ./orbenza
