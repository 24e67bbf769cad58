#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# reprotest.sh: Debian's reprotest builds the source package with and without its variations, and the .deb
# files must be the same bytes.
#
#   bash tests/reprotest.sh
#
# The source package is the one the release makes of the commit checked out (packaging/source_archive.sh,
# packaging/source_package.sh); reprotest unpacks the .dsc and runs dpkg-buildpackage -b in each build,
# without the package's tests (DEB_BUILD_OPTIONS=nocheck: they build and run the same code either way, and
# packaging/verify-release.sh compares the release's .deb with one built so).
#
# First run: every variation but user_group: environment, build_path, kernel, aslr, num_cpus, time
# (faketime), fileordering (disorderfs over FUSE), domain_host (a UTS namespace; root only), home, locales,
# exec_path, timezone, umask. user_group needs a second user, and adding one changes the machine, so the
# second run, user_group with domain_host through sudo and every other variation but fileordering, runs
# only as root with CI=true, as the package test's install does: a throwaway user, removed again at the
# end, builds through sudo. fileordering is off there because /dev/fuse is root's alone in a container
# (mode 600), so disorderfs cannot mount for that user. What could not vary is said in one line each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "reprotest.sh: $*"; }
source "$root/setup.sh"
orbenza_install_missing "${ORBENZA_PACKAGE_TEST_PACKAGES[@]}"

version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
debversion=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
builder=
work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-reprotest.XXXXXX")
cleanup() {
    [ -z "$builder" ] || userdel -r "$builder" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/source"
bash "$root/packaging/source_archive.sh" "$root" "$work/source/Orbenza-$version-source.tar.gz"
bash "$root/packaging/source_package.sh" "$work/source/Orbenza-$version-source.tar.gz" "$work/source" 2>/dev/null
chmod 755 "$work"
jobs=$(nproc)

# run NAME VARY...: one reprotest run over the .dsc with those --vary values.
run() {
    local name=$1 start=$SECONDS
    shift
    if ! (cd "$work/source" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        reprotest "$@" --min-cpus="$(((jobs + 1) / 2))" --store-dir "$work/out-$name" "orbenza_$debversion.dsc" '*.deb') \
        >"$work/$name.log" 2>&1; then
        grep -v '^\[[0-9]*/[0-9]*\] ' "$work/$name.log" | tail -n 60
        say "FAIL: $name: the builds differ, or reprotest could not build (above)"
        exit 1
    fi
    grep -q '^Reproduction successful' "$work/$name.log" ||
        { tail -n 20 "$work/$name.log"; say "FAIL: $name: reprotest does not say that the builds agree"; exit 1; }
    say "$name: the same .deb with $* in $((SECONDS - start)) s ($(grep -m 1 '  \./orbenza_.*\.deb$' "$work/$name.log" | cut -c1-16))"
}

vary=(--vary=-user_group)
if [ ! -c /dev/fuse ] || ! command -v disorderfs >/dev/null; then
    say "not varied: fileordering (no /dev/fuse for disorderfs here)"
    vary+=(--vary=-fileordering)
fi
# reprotest makes the UTS namespace inside a user namespace of its own (unshare -r --uts), which a chroot
# (the Debian 13 leg's) cannot make.
if [ "$(id -u)" -ne 0 ] || ! unshare -r --uts true 2>/dev/null; then
    say "not varied: domain_host (no user and UTS namespace of our own: needs root, and no chroot)"
    vary+=(--vary=-domain_host)
fi
run all-but-user-group "${vary[@]}"

if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != true ]; then
    echo "SKIP: reprotest's user_group variation (a throwaway user builds through sudo) runs only as root with CI=true"
    say "PASS"
    exit 0
fi
builder=orbenza-rpt-$$
! id "$builder" >/dev/null 2>&1 || { builder=; say "FAIL: a user orbenza-rpt-$$ exists already"; exit 1; }
useradd --create-home --user-group --shell /bin/sh "$builder"
# Debian 12's reprotest (0.7.23) calls "sudo -h localhost ...", which its sudo (1.9.13) refuses outside -l
# ("a remote host may only be specified when listing privileges"); a sudo of its own in front drops that
# option. Debian 13's (0.7.30) no longer passes it, and the wrapper has nothing to drop there.
mkdir "$work/bin"
printf '#!/bin/sh\nif [ "$1" = -h ] && [ "$2" = localhost ]; then shift 2; fi\nexec /usr/bin/sudo "$@"\n' >"$work/bin/sudo"
chmod 755 "$work/bin" "$work/bin/sudo"
PATH=$work/bin:$PATH run user-group --vary=-fileordering \
    "--vary=user_group.available+=$builder:$builder,domain_host.use_sudo=1"
say "not varied together with user_group: fileordering (/dev/fuse is root's alone here, so disorderfs cannot mount for another user)"
say "PASS"
