#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# source_package.sh: the Debian source package of a release, made of its source archive: the archive
# itself as the orig tarball, the archive's debian/ folder as the Debian tarball, and the .dsc over both.
#
#   bash packaging/source_package.sh SOURCE-ARCHIVE OUT-DIR
#
# SOURCE-ARCHIVE is Orbenza-<upstream>-source.tar.gz as packaging/source_archive.sh makes it; OUT-DIR gets
#
#   orbenza_<upstream>.orig.tar.gz       the source archive, byte for byte
#   orbenza_<version>.debian.tar.xz     debian/ of the archive
#   orbenza_<version>.dsc               the source package's description (unsigned)
#
# where <version> is debian/changelog's, <upstream>-<revision>. Both come from the archive alone, so the same
# archive gives the same three files in any folder, on Debian 12 and 13 alike. dpkg-source would write the
# Debian tarball itself, but with the modes the files have on disk (a umask of 002 makes them 664) and
# compressed by the xz of the machine in its multi-threaded mode; this one is written like the source
# archive: entries sorted, dated the release's date (the newest changelog entry), owner root, mode 644 or
# 755, then xz -6 in its single-threaded mode. dpkg-source's own "3.0 (custom)" format then writes the
# .dsc for "3.0 (quilt)" over the given files. Last, dpkg-source -x unpacks the package into a scratch
# folder, which must hold the archive's files exactly. packaging/release.sh calls it.
set -euo pipefail
archive=$(realpath "$1")
out=$2
say() { echo "source_package.sh: $*" >&2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ -f "$archive" ] || { say "no source archive $1"; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

stage=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-source-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/archive"
tar -xzf "$archive" -C "$stage/archive"
tops=("$stage"/archive/*)
[ ${#tops[@]} -eq 1 ] && [ -f "${tops[0]}/debian/changelog" ] ||
    { say "$1 is not a source archive of one folder with debian/changelog"; exit 1; }
tree=${tops[0]}
version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
upstream=${version%-*}
[ "$upstream" != "$version" ] || { say "debian/changelog's version $version has no Debian revision"; exit 1; }
[ "$(basename "$tree")" = "orbenza-$upstream" ] ||
    { say "$1 holds $(basename "$tree")/, not orbenza-$upstream/ as debian/changelog's version $version wants"; exit 1; }
source "$here/source_date.sh"
date=$(orbenza_source_date "$tree")

orig=orbenza_$upstream.orig.tar.gz
debian=orbenza_$version.debian.tar.xz
dsc=orbenza_$version.dsc
rm -f "$out/$orig" "$out/$debian" "$out/$dsc"
cp "$archive" "$out/$orig.tmp"
mv "$out/$orig.tmp" "$out/$orig"
# The GNU format, as the source archive's; -T1 is xz's single-threaded mode, whose output depends neither
# on the number of processors nor on a block size.
(cd "$tree" && LC_ALL=C tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$date" --mode='u=rwX,go=rX' -cf - debian) | xz -6 -T1 --check=crc64 -c >"$out/$debian.tmp"
mv "$out/$debian.tmp" "$out/$debian"

(cd "$out" && dpkg-source --format='3.0 (custom)' --target-format='3.0 (quilt)' -b "$tree" "$orig" "$debian") \
    >"$stage/dpkg-source.log" 2>&1 || { cat "$stage/dpkg-source.log" >&2; say "dpkg-source could not write the .dsc"; exit 1; }
[ -f "$out/$dsc" ] || { cat "$stage/dpkg-source.log" >&2; say "dpkg-source wrote no $dsc"; exit 1; }

# What a builder unpacks must be the archive's files, debian/ included (quilt's .pc/ aside).
(cd "$stage" && dpkg-source --no-copy -x "$out/$dsc" unpacked) >"$stage/extract.log" 2>&1 ||
    { cat "$stage/extract.log" >&2; say "dpkg-source -x refuses $dsc"; exit 1; }
if ! diff -r --no-dereference -x .pc "$tree" "$stage/unpacked" >"$stage/diff.log" 2>&1; then
    head -n 20 "$stage/diff.log" >&2
    say "$dsc unpacks to other files than the source archive holds"
    exit 1
fi
say "$out: $orig, $debian, $dsc"
