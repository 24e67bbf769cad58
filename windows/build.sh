#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows/build.sh: the Windows build in one command, from a bare Debian 12 machine on.
#
#   bash windows/build.sh [--no-packages] [--no-tests]
#
# Installs what is missing (ORBENZA_WINDOWS_PACKAGES in setup.sh), builds a static Qt for MinGW-w64 once into
# its cache (windows/qt.sh) and GoogleTest beside it, then cross-builds the game and its tests into
# build-windows/, the host programs the Wine tests use into build-windows/host/, and the portable zip and
# the installer into build-windows/ (windows/package.sh). --no-tests builds the game and the packages alone
# (a release, the reproducibility test). ORBENZA_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
packages=yes
tests=yes
for option in "$@"; do
    case $option in
        --no-packages) packages=no ;;
        --no-tests) tests=no ;;
        *) echo "build.sh: unknown option $option" >&2; exit 2 ;;
    esac
done

source "$root/setup.sh"
orbenza_install_missing "${ORBENZA_WINDOWS_PACKAGES[@]}"
orbenza_generate_locales "${ORBENZA_WINE_LOCALES[@]}"

jobs=${ORBENZA_JOBS:-$(nproc)}
out=$root/build-windows
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${ORBENZA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbenza}

qt=$(bash "$here/qt.sh" "$jobs" | tail -n 1)

# GoogleTest from the source Debian's googletest package ships, static, cached as Qt is.
googletest() {
    local version key prefix work
    version=$(dpkg-query -W -f='${Version}' googletest)
    key=$(printf '%s\n' "$version" "$(x86_64-w64-mingw32-g++-posix --version | head -n1)" "$(cat "$toolchain")" |
        sha256sum | cut -c1-12)
    prefix=$cache/googletest-${version%%-*}-mingw64-$key
    if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
        work=$cache/tmp-googletest-$key-$$
        rm -rf "$work"
        cmake -S /usr/src/googletest -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$work/install" >"$work.log" 2>&1 &&
            cmake --build "$work/build" -j "$jobs" >>"$work.log" 2>&1 &&
            cmake --install "$work/build" >>"$work.log" 2>&1 ||
            { tail -n 30 "$work.log" >&2; exit 1; }
        mv "$work/install" "$prefix"
        rm -rf "$work" "$work.log"
    fi
    echo "$prefix"
}
gtest=
[ "$tests" = yes ] && gtest=$(googletest)

# Reproducible: the same source gives the same orbenza.exe, zip and installer, in any folder, at any time,
# in a git checkout or unpacked from the source archive. Every time stamp that goes into them (the
# resources built into the program, the packages' file times) is the release's date, that of the newest
# entry of debian/changelog (packaging/source_date.sh).
source "$root/packaging/source_date.sh"
orbenza_export_source_date "$root"
# The host programs of the Wine tests: the window reader of the Linux end-to-end test and the shortcut reader.
if [ "$tests" = yes ]; then
    cmake -S "$root/tests/wine/host" -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$out/host" -j "$jobs"
fi

# A build folder configured with another Qt (one whose options or patches have changed since) is configured
# afresh: CMake keeps the folder of each Qt module it found, and would mix the old Qt's with the new one's.
if [ -f "$out/CMakeCache.txt" ] && ! grep -qxF "Qt6_DIR:PATH=$qt/lib/cmake/Qt6" "$out/CMakeCache.txt"; then
    rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
# The windows preset (CMakePresets.json) holds the options; it takes the prefixes of Qt and GoogleTest from
# the environment, which an IDE can set to the same value.
export ORBENZA_WINDOWS_PREFIX_PATH="$qt${gtest:+;$gtest}"
echo "build.sh: ORBENZA_WINDOWS_PREFIX_PATH=$ORBENZA_WINDOWS_PREFIX_PATH"
(cd "$root" && cmake --preset windows -DORBENZA_BUILD_TESTS="$([ "$tests" = yes ] && echo ON || echo OFF)" >/dev/null)
(cd "$root" && cmake --build --preset windows -j "$jobs")

if [ "$packages" = yes ]; then
    bash "$here/package.sh" "$out" "$qt"
fi
