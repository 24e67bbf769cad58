#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# reproducible_test.sh: the same source gives the same packages, wherever, whenever and from whichever copy
# it is built: a git checkout or the release's source archive unpacked.
#
#   bash tests/reproducible_test.sh
#
# Builds twice, one after the other (so at different times), each time the Windows program and its zip
# and installer (windows/build.sh --no-tests, Qt from its cache) and the Debian package (packaging/deb.sh):
#
#   1. a clone of the commit checked out, given one more commit that changes nothing (so a later commit
#      time, and the changelog untouched), in a folder of ASCII letters, time zone UTC, umask 022;
#   2. the release's source archive (packaging/source_archive.sh, as packaging/release.sh makes it)
#      unpacked into a folder without git whose path holds a blank and letters outside ASCII
#      ("Téléchargements/Mes jeux"), time zone Pacific/Kiritimati (UTC+14), umask 002.
#
# Then compares byte for byte orbenza.exe as built (with its debug information) and as shipped, the zip,
# the installer, the .deb and its debug symbols' package, the source archive made again from the
# unpacked source after its build (as release.sh would make it there), and the Debian source package
# (orig tarball, Debian tarball and .dsc: packaging/source_package.sh) made of each side's source archive
# under that side's time zone and umask. Any difference fails it, naming the
# file and the first bytes that differ. In a git checkout, changes not yet committed are not part of the
# comparison; outside one (the unpacked archive itself) the folder is copied as it stands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail=0
version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "reproducible_test.sh: no version in CMakeLists.txt"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
checkout=$work/a/orbenza
downloads="$work/Téléchargements/Mes jeux"
archive=$work/Orbenza-$version-source.tar.gz

mkdir -p "$(dirname "$checkout")" "$downloads"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
        echo "reproducible_test.sh: note: the working tree has changes; the builds compared are of the last commit"
    fi
    first="the checkout's clone"
    git clone -q --no-hardlinks "$root" "$checkout"
    # The packages' date is the changelog's, not the last commit's.
    git -C "$checkout" -c user.name=Orbenza -c user.email=orbenza@example.org \
        commit -q --allow-empty -m "A commit that leaves the changelog as it is"
else
    first="the copy of the tree"
    mkdir "$checkout"
    bash "$root/packaging/copy_sources.sh" "$root" "$checkout"
fi
bash "$root/packaging/source_archive.sh" "$root" "$archive"
tar -xzf "$archive" -C "$downloads"
unpacked="$downloads/orbenza-$version"
[ -f "$unpacked/CMakeLists.txt" ] || { echo "FAIL: the source archive holds no orbenza-$version/"; exit 1; }
[ ! -e "$unpacked/.git" ] || { echo "FAIL: the source archive holds .git"; exit 1; }

# build DIR TZ UMASK: the Windows packages and the Debian package of the source in DIR.
build() {
    local dir=$1
    (
        cd "$dir"
        export TZ=$2
        umask "$3"
        bash windows/build.sh --no-tests >"$dir.windows.log" 2>&1 ||
            { tail -n 30 "$dir.windows.log"; echo "the Windows build in $dir failed"; exit 1; }
        bash packaging/deb.sh "$dir/build-deb" >"$dir.deb.log" 2>&1 ||
            { tail -n 30 "$dir.deb.log"; echo "the Debian package in $dir failed"; exit 1; }
    )
}
start=$SECONDS
build "$checkout" UTC 022
build "$unpacked" Pacific/Kiritimati 002
echo "reproducible_test.sh: two builds in $((SECONDS - start)) s"
# The source archive once more, from the unpacked source after its build: the release made there.
mkdir "$unpacked/build-release"
bash "$unpacked/packaging/source_archive.sh" "$unpacked" "$unpacked/build-release/$(basename "$archive")"
mkdir "$checkout/build-release"
cp "$archive" "$checkout/build-release/"
(cd "$checkout" && export TZ=UTC && umask 022 &&
    bash packaging/source_package.sh "build-release/$(basename "$archive")" build-release 2>/dev/null)
(cd "$unpacked" && export TZ=Pacific/Kiritimati && umask 002 &&
    bash packaging/source_package.sh "build-release/$(basename "$archive")" build-release 2>/dev/null)
debversion=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)

files=(
    build-windows/ui/orbenza.exe
    "build-windows/package/Orbenza-$version-win64/orbenza.exe"
    "build-windows/Orbenza-$version-win64.zip"
    "build-windows/Orbenza-$version-setup.exe"
    "build-release/$(basename "$archive")"
    "build-release/orbenza_$version.orig.tar.gz"
    "build-release/orbenza_$debversion.debian.tar.xz"
    "build-release/orbenza_$debversion.dsc"
)
for deb in "$checkout"/build-deb/*.deb; do files+=("build-deb/$(basename "$deb")"); done
for f in "${files[@]}"; do
    if [ ! -f "$checkout/$f" ] || [ ! -f "$unpacked/$f" ]; then
        echo "FAIL: $f is missing from a build"
        fail=1
    elif cmp -s "$checkout/$f" "$unpacked/$f"; then
        echo "same: $f ($(stat -c %s "$checkout/$f") bytes, sha256 $(sha256sum "$checkout/$f" | cut -c1-16))"
    else
        echo "FAIL: $f differs between the build of $first and that of the source archive; the first differing bytes (offset, one, other):"
        { cmp -l "$checkout/$f" "$unpacked/$f" || true; } | head -n 5 | sed 's/^/    /' || true
        fail=1
    fi
done
if [ "$fail" -ne 0 ]; then
    echo "FAIL: the packages are not reproducible"
    exit 1
fi
echo "PASS: ${#files[@]} files byte for byte the same from $first and from the unpacked source archive"
