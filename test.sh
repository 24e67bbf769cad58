#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# test.sh: sets up a fresh Debian 12 or 13 machine if needed, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/setup.sh"
orbenza_build
# The desktop end-to-end legs' own packages (setup.sh), which run.sh leaves out.
orbenza_install_missing "${ORBENZA_DESKTOP_PACKAGES[@]}"

# The README's two commands once more on Debian 13: bash run.sh on a display
# of its own, then this whole test command, in a system of its own made from
# this machine's package sources with a writable layer thrown away after (as
# root on Debian 12; elsewhere, and on Debian 13 itself, one SKIP line). With
# cores to spare (four or more) it runs beside the stages below, its output
# kept and shown when they are done; on fewer, in its turn after them.
debian13_pid= debian13_log=
if [ "$(nproc)" -ge 4 ]; then
    debian13_log=$(mktemp "${TMPDIR:-/tmp}/orbenza-debian13.XXXXXX")
    setsid --wait bash "$root/tests/debian13/run.sh" >"$debian13_log" 2>&1 &
    debian13_pid=$!
    # Should a stage below fail, the leg ends with the command (unshare's child dies with it).
    trap '[ -z "$debian13_pid" ] || kill -KILL -- "-$debian13_pid" 2>/dev/null || true; rm -f "$debian13_log"' EXIT
fi
(cd "$root" && ctest --preset linux -j "$(nproc)")

# clang-tidy, clazy and cppcheck over the game's sources, from the build's compile database; any finding fails.
bash "$root/tests/static_analysis.sh" "$root/build"
# Every C++ source laid out as .clang-format says.
bash "$root/tests/format_check.sh"

# The Windows build (Qt for MinGW-w64 from its cache, built on the first run) and its tests under Wine.
bash "$root/windows/test.sh"

# The score table, the score file and the rules under libFuzzer, a minute each from their corpora
# (ORBENZA_FUZZ_SECONDS each instead when set: the Debian 13 leg's second run takes fewer).
bash "$root/tests/fuzz/run.sh" "${ORBENZA_FUZZ_SECONDS:-60}"

# Then the whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$root/tests/sanitize.sh" "$root/build-asan"

# The game and its tests once more for s390x (big-endian) and armhf (char unsigned, 32 bits), cross-built
# in a Debian system of its own and run under qemu-user (as root on Debian; elsewhere one SKIP line).
bash "$root/tests/cross/run.sh"

# The same commit gives the same packages: the Windows zip and installer and the
# Debian package built twice more, in two other folders, and compared byte for byte.
bash "$root/tests/reproducible_test.sh"

# A release signed with a throwaway key checked against a rebuild from its source by
# packaging/verify-release.sh, and changed or wrongly signed ones refused.
bash "$root/tests/verify_release_test.sh"

# The Debian package: built into build-deb/, checked by lintian --pedantic (with
# the source package), blhc and licensecheck, unpacked and started under Xvfb;
# as root with CI=true also installed, started by a fresh user, removed and purged.
bash "$root/tests/install/deb_package_test.sh" "$root/build-deb"

# The package's autopkgtest tests (debian/tests), run by autopkgtest itself with its null runner inside fresh
# minimal Debian 12 and 13 systems made from this machine's package sources, on the packages built on each
# (as root on Debian 12 or 13; elsewhere one SKIP line).
bash "$root/tests/autopkgtest/run.sh"

# Last, Debian's reprotest: the source package built twice, the second time
# under every variation it can make here, gives the same .deb.
bash "$root/tests/reprotest.sh"

# The Debian 13 leg: waited for, where it ran beside the stages above; run now otherwise.
if [ -n "$debian13_pid" ]; then
    status=0
    wait "$debian13_pid" || status=$?
    debian13_pid=
    cat "$debian13_log"
    [ "$status" -eq 0 ] || { echo "FAIL: the Debian 13 leg (tests/debian13/run.sh, its output above) ended with status $status"; exit 1; }
else
    bash "$root/tests/debian13/run.sh"
fi
