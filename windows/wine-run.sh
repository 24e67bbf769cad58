#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows/wine-run.sh: runs a Windows program under Wine in a fresh private prefix that it deletes afterwards.
#
#   wine-run.sh [--display] PROGRAM.exe [ARGUMENTS...]
#
# The exit status is the program's. --display, or ORBENZA_WINE_DISPLAY=1 in the environment, gives the run
# a private Xvfb display. The Windows build's CTest uses this as its emulator, so every test program runs
# in a prefix of its own. Qt's messages and Qt Test's results go to standard error and standard output, as
# on Linux, rather than to the debugger (a program under Wine has no console window for Qt to find).
# ORBENZA_WINE_TIMEOUT (default 480 s) ends a program that runs longer, with status 124, in time for the
# prefix to be deleted before CTest's own deadline (600 s in windows/test.sh) would kill this script.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh"

options=()
[ "${ORBENZA_WINE_DISPLAY:-}" = 1 ] && options+=(--display)
export QT_FORCE_STDERR_LOGGING=1
while [ $# -gt 0 ]; do
    case $1 in
        --display) options+=("$1") ;;
        *) break ;;
    esac
    shift
done
[ $# -ge 1 ] || { echo "usage: wine-run.sh [--display] PROGRAM [ARGUMENTS...]" >&2; exit 2; }

trap wine_end EXIT
trap "exit 143" TERM INT HUP
wine_begin "${options[@]}" || exit 1
wine_timed "${ORBENZA_WINE_TIMEOUT:-480}" "$@"
status=$?
[ "$status" -eq 124 ] && echo "wine-run.sh: $1 ran over ${ORBENZA_WINE_TIMEOUT:-480} s and was ended" >&2
exit "$status"
