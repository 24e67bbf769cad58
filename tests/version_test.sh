#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# version_test.sh: the version stands in one place, project() in CMakeLists.txt, and everything that repeats
# it agrees: the newest entry of debian/changelog (its upstream version and date; the Debian revision after
# the last hyphen is the package's own) and the newest release of the AppStream file. The program's version information, the Windows packages' names and the installer take it from CMake
# itself. The date of the changelog's entry is every package's time stamp; dpkg and packaging/source_date.sh
# (for the Windows packages) must read it alike.
#
#   version_test.sh SOURCE-DIR PROJECT-VERSION
set -euo pipefail
src=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

changelog=$src/debian/changelog
# The first line: "orbenza (1.0.0-1) unstable; urgency=medium"; the first trailer: " -- Name <mail>  DATE".
deb_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
# A package of the archive, not a native one: upstream version, a hyphen, the Debian revision (with
# debian/source/format 3.0 (quilt), whose orig tarball is the release's source archive).
[[ $deb_version =~ ^(.+)-([0-9A-Za-z.+~]+)$ ]] ||
    fail "debian/changelog's newest entry is $deb_version, which has no Debian revision (-1)"
upstream=${BASH_REMATCH[1]}
[ "$upstream" = "$version" ] ||
    fail "debian/changelog's newest entry is $deb_version, for upstream $upstream; the project's version is $version (CMakeLists.txt)"
deb_date=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
[ -n "$deb_date" ] || fail "debian/changelog's newest entry has no date"
day=$(date -u -d "$deb_date" +%F) || fail "debian/changelog's date '$deb_date' does not parse"
# The Windows packages take their date from the changelog as dpkg does for the Debian package.
source "$src/packaging/source_date.sh"
epoch=$(orbenza_source_date "$src") || fail "packaging/source_date.sh reads no date from debian/changelog"
if command -v dpkg-parsechangelog >/dev/null; then
    dpkg_epoch=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
    [ "$epoch" = "$dpkg_epoch" ] ||
        fail "packaging/source_date.sh reads $epoch from debian/changelog, dpkg $dpkg_epoch: the packages would differ in date"
fi

metainfo=$src/desktop/orbenza.metainfo.xml.in
release=$(grep -m 1 -o '<release [^>]*>' "$metainfo") || fail "the AppStream file names no release"
grep -q 'version="@PROJECT_VERSION@"' <<<"$release" ||
    fail "the AppStream file's newest release is not the project's version: $release"
grep -q "date=\"$day\"" <<<"$release" ||
    fail "the AppStream file's newest release is not dated $day, as debian/changelog's newest entry: $release"
echo "PASS: version $version, released $day, in CMakeLists.txt, debian/changelog and the AppStream file"
