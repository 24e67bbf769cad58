#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# release.sh: every package of a release in one folder, with their checksums.
#
#   bash packaging/release.sh [OUT-DIR]      (default: build-release/ in the repository)
#
# Builds, from the commit checked out, the Debian package (packaging/deb.sh), the Windows zip and installer
# (windows/build.sh, without the tests), the source archive the packages' licence notes point to and the
# Debian source package made of it (packaging/source_package.sh: the archive itself as its orig tarball),
# and writes OUT-DIR/SHA256SUMS over them:
#
#   orbenza_<version>-<revision>_amd64.deb  Orbenza-<version>-win64.zip  Orbenza-<version>-setup.exe
#   Orbenza-<version>-source.tar.gz  orbenza_<version>.orig.tar.gz (the same bytes)
#   orbenza_<version>-<revision>.debian.tar.xz  orbenza_<version>-<revision>.dsc  SHA256SUMS
#
# Given a code-signing key (ORBENZA_SIGN_PKCS12 with ORBENZA_SIGN_PASSWORD_FILE, or ORBENZA_SIGN_PKCS11_URI;
# ORBENZA_TIMESTAMP_URL for a time stamp: windows/sign.sh), the Windows programs are signed with Authenticode:
# orbenza.exe before it goes into the zip and the installer, the uninstaller, and the installer.
# packaging/verify-release.sh checks such a release against a rebuild.
#
# The version is the one of project() in CMakeLists.txt. Every package is reproducible: the same commit
# gives the same bytes, wherever and whenever it is built. So a release is made from a commit, never from a
# working tree with changes; it refuses one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-release}
say() { echo "release.sh: $*" >&2; }
# What the release needs on a fresh system (windows/build.sh installs the Windows part itself).
source "$root/setup.sh"

# In a git checkout, a release is made from a commit. Unpacked from a release's source archive there is no
# git: the release is made of the folder as it stands, which gives the same packages as the release.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
        say "the working tree has changes that are not committed; a release is made from a commit"
        exit 2
    fi
else
    say "not a git checkout: the release is made of $root as it stands"
fi
version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { say "no version in CMakeLists.txt"; exit 1; }
bash "$root/tests/version_test.sh" "$root" "$version" >&2

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/orbenza_*.deb "$out"/orbenza_*.orig.tar.gz "$out"/orbenza_*.debian.tar.xz "$out"/orbenza_*.dsc "$out"/Orbenza-*.zip "$out"/Orbenza-*-setup.exe "$out"/Orbenza-*-source.tar.gz "$out/SHA256SUMS" \
    "$out/SHA256SUMS.asc" "$out"/orbenza-release-key.*
# One date for every package, the release's: the newest entry of debian/changelog (packaging/source_date.sh),
# in git and outside it alike, whatever SOURCE_DATE_EPOCH the caller's environment holds.
source "$root/packaging/source_date.sh"
date=$(orbenza_source_date "$root")
if [ -n "${SOURCE_DATE_EPOCH:-}" ] && [ "$SOURCE_DATE_EPOCH" != "$date" ]; then
    say "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH is replaced by the release's date, $date (debian/changelog)"
fi
export SOURCE_DATE_EPOCH=$date

# Authenticode: a key that cannot be used stops the release here, before anything is built; without one the
# release is unsigned, and says so.
release_signing() {
    local mode
    unset ORBENZA_SIGN_ATTACH ORBENZA_SIGN_ATTACH_CA ORBENZA_SIGN_KEEP
    mode=$(bash "$root/windows/sign.sh" --mode) || exit 1
    case $mode in
        key) say "signing the Windows programs (Authenticode, SHA-256)${ORBENZA_TIMESTAMP_URL:+, time-stamped by $ORBENZA_TIMESTAMP_URL}" ;;
        *) say "no code-signing key (ORBENZA_SIGN_PKCS12 or ORBENZA_SIGN_PKCS11_URI): the Windows programs are not signed" ;;
    esac
}
release_signing

bash "$root/packaging/deb.sh" "$out/deb"
cp "$out"/deb/orbenza_"$version"-*_*.deb "$out/"

bash "$root/windows/build.sh" --no-tests
cp "$root/build-windows/Orbenza-$version-win64.zip" "$root/build-windows/Orbenza-$version-setup.exe" "$out/"

# The game's complete source at this commit, made again byte for byte from its own unpacked files.
bash "$root/packaging/source_archive.sh" "$root" "$out/Orbenza-$version-source.tar.gz"
# The Debian source package of that archive, as the archive would take it.
bash "$root/packaging/source_package.sh" "$out/Orbenza-$version-source.tar.gz" "$out"

(cd "$out" && LC_ALL=C sha256sum -- orbenza_*.deb orbenza_*.orig.tar.gz orbenza_*.debian.tar.xz orbenza_*.dsc Orbenza-* >SHA256SUMS)
# With ORBENZA_OPENPGP_KEY, SHA256SUMS.asc and the public key that checks it.
bash "$root/packaging/sign_checksums.sh" "$out/SHA256SUMS"
say "$out:"
sed 's/^/  /' "$out/SHA256SUMS" >&2
