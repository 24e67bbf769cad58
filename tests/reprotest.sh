#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# reprotest.sh: Debian's reprotest builds the source package twice, the second time with every variation
# it can make here, and the two .deb files must be the same bytes.
#
#   bash tests/reprotest.sh
#
# The source package is the one the release makes of the commit checked out (packaging/source_archive.sh,
# packaging/source_package.sh); reprotest unpacks the .dsc and runs dpkg-buildpackage -b in both builds,
# without the package's tests (DEB_BUILD_OPTIONS=nocheck: they build and run the same code either way, and
# the release's .deb is compared with one built so in packaging/verify-release.sh).
#
# The variations: environment, build_path, kernel, aslr, num_cpus, time (faketime, a date years ahead),
# fileordering (disorderfs, a FUSE file system; only where /dev/fuse is there), home, locales, exec_path,
# timezone, umask, and domain_host (a UTS namespace of its own: root only). user_group is left out: it runs
# the second build as another user through sudo, and reprotest then builds in a folder of that user's
# that the first, root, must read back. What could not vary is said in one line each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "reprotest.sh: $*"; }
source "$root/setup.sh"
orbenza_install_missing "${ORBENZA_PACKAGE_TEST_PACKAGES[@]}"

version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
debversion=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-reprotest.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
bash "$root/packaging/source_archive.sh" "$root" "$work/source/Orbenza-$version-source.tar.gz"
bash "$root/packaging/source_package.sh" "$work/source/Orbenza-$version-source.tar.gz" "$work/source" 2>/dev/null

vary=(--vary=-user_group)
if [ ! -c /dev/fuse ] || ! command -v disorderfs >/dev/null; then
    say "not varied: fileordering (no /dev/fuse for disorderfs here)"
    vary+=(--vary=-fileordering)
fi
if [ "$(id -u)" -ne 0 ] || ! unshare --uts true 2>/dev/null; then
    say "not varied: domain_host (no UTS namespace of our own: needs root)"
    vary+=(--vary=-domain_host)
fi
say "not varied: user_group (a second user's build through sudo)"

jobs=$(nproc)
start=$SECONDS
if ! (cd "$work/source" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
    reprotest "${vary[@]}" --min-cpus="$(((jobs + 1) / 2))" --store-dir "$work/out" "orbenza_$debversion.dsc" '*.deb') >"$work/reprotest.log" 2>&1; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$work/reprotest.log" | tail -n 60
    say "FAIL: the two builds differ, or reprotest could not build (above)"
    exit 1
fi
grep -E '^(Reproduction|Reproducible|=+)|reproduc' "$work/reprotest.log" | grep -v '^\[' | tail -n 5 || true
say "PASS: the .deb files are the same under $(grep -o 'vary=[^ ]*' <<<"${vary[*]}" | tr '\n' ' ')in $((SECONDS - start)) s"
