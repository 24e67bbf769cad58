#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# source_archive.sh: the release's source archive, the game's complete source as one reproducible file.
#
#   bash packaging/source_archive.sh ROOT ARCHIVE.tar.gz
#
# Holds orbenza-<version>/ with, in a git checkout, the files of the commit checked out (HEAD); outside one
# (the unpacked archive itself) the whole folder without build*/ folders (packaging/copy_sources.sh). Every
# entry is sorted by name and carries the release's date (packaging/source_date.sh), owner root, and mode
# 644, or 755 for folders and programs, and gzip leaves out a name and time of its own: so the archive made
# again from its own unpacked files, in any folder, is the same file byte for byte. packaging/release.sh
# and tests/reproducible_test.sh make it.
set -euo pipefail
root=$(cd "$1" && pwd)
archive=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/source_date.sh"
date=$(orbenza_source_date "$root")
version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "source_archive.sh: no version in $root/CMakeLists.txt" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-source.XXXXXX")
trap 'rm -rf "$stage"' EXIT
top=orbenza-$version
mkdir "$stage/$top"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" archive --format=tar HEAD | tar -xf - -C "$stage/$top"
else
    bash "$here/copy_sources.sh" "$root" "$stage/$top"
fi
# The GNU format, which holds no access or change times, unlike the pax one.
(cd "$stage" && LC_ALL=C tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$date" --mode='u=rwX,go=rX' -cf - "$top") | gzip -n -9 >"$archive.tmp"
mv "$archive.tmp" "$archive"
