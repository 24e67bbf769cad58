#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows/test.sh: the Windows build and every one of its tests, in one command.
#
#   bash windows/test.sh
#
# Builds with windows/build.sh (which installs what is missing and builds Qt for MinGW-w64 once into its
# cache), then runs the CTest suite of build-windows/: the rules and the score table, the windows, the code
# page under two locales, the real program on Xvfb, the portable zip and the installer, each program under
# Wine in a fresh prefix of its own. ORBENZA_JOBS sets the parallel jobs of both (default: all cores).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

bash "$here/build.sh"
# The windows test preset gives each test 600 s: the programs under Wine end themselves after 480 s
# (windows/wine-run.sh), and the end-to-end tests keep to the same deadline, so that every prefix is deleted
# before CTest would step in.
(cd "$root" && ctest --preset windows -j "${ORBENZA_JOBS:-$(nproc)}")
