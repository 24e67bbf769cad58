#!/usr/bin/env bash
# reproducible_test.sh: the same commit gives the same packages, wherever and whenever it is built.
#
#   bash tests/reproducible_test.sh
#
# Clones the commit checked out twice, into two folders of different names and depths, and builds in each,
# one after the other (so at different times), under another time zone and umask: the Windows program and
# its zip and installer (windows/build.sh --no-tests, Qt from its cache) and the Debian package
# (packaging/deb.sh). Then compares them byte for byte: orbenza.exe as built (with its debug information)
# and as shipped, the zip, the installer, the .deb and its debug symbols' package. Any difference fails it,
# naming the file and the first bytes that differ. Changes not yet committed are not part of the comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail=0

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "reproducible_test.sh: note: the working tree has changes; the builds compared are of the last commit"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
first=$work/a/orbenza
second=$work/other/folder/orbenza-again
for dir in "$first" "$second"; do
    git clone -q --no-hardlinks "$root" "$dir"
done

# build DIR TZ UMASK: the Windows packages and the Debian package of the clone DIR.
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
build "$first" UTC 022
build "$second" Pacific/Kiritimati 002
echo "reproducible_test.sh: two builds in $((SECONDS - start)) s"

version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
files=(
    build-windows/ui/orbenza.exe
    build-windows/package/Orbenza-$version-win64/orbenza.exe
    build-windows/Orbenza-$version-win64.zip
    build-windows/Orbenza-$version-setup.exe
)
for deb in "$first"/build-deb/*.deb; do files+=("build-deb/$(basename "$deb")"); done
for f in "${files[@]}"; do
    if [ ! -f "$first/$f" ] || [ ! -f "$second/$f" ]; then
        echo "FAIL: $f is missing from a build"
        fail=1
    elif cmp -s "$first/$f" "$second/$f"; then
        echo "same: $f ($(stat -c %s "$first/$f") bytes, sha256 $(sha256sum "$first/$f" | cut -c1-16))"
    else
        echo "FAIL: $f differs between the two builds; the first differing bytes (offset, one, other):"
        { cmp -l "$first/$f" "$second/$f" || true; } | head -n 5 | sed 's/^/    /' || true
        fail=1
    fi
done
if [ "$fail" -ne 0 ]; then
    echo "FAIL: the packages are not reproducible"
    exit 1
fi
echo "PASS: ${#files[@]} files byte for byte the same from two folders at two times"
