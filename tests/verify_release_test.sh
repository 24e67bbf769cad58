#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# verify_release_test.sh: a signed release checks out against a rebuild from its source, and a changed or
# wrongly signed one does not.
#
#   bash tests/verify_release_test.sh
#
# Clones the commit checked out into a folder whose name has a blank, builds the Windows packages there
# under another date, as a developer's tree has been built before a release is made from it, then makes a
# release there with a throwaway code-signing key (packaging/release.sh, ORBENZA_SIGN_PKCS12 with its password in a file), and
# has packaging/verify-release.sh check it against a rebuild of the clone: the signatures, then every
# package byte for byte. Then releases it must refuse before rebuilding anything: checked against another
# root, an installer with one byte changed (with and without its SHA256SUMS), a Debian source package whose
# orig tarball is not the source archive, and, in windows/sign.sh
# alone, a rebuilt program one byte off the released one. Changes not yet committed are not part of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "verify_release_test.sh: $*"; }
fail=0

work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-verify-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/tests/throwaway_certs.sh"
throwaway_certs "$work/certs" >"$work/certs.log" 2>&1 || { cat "$work/certs.log"; exit 1; }
throwaway_certs "$work/other" >>"$work/certs.log" 2>&1 || { cat "$work/certs.log"; exit 1; }
clone="$work/release folder/orbenza source"
git clone -q --no-hardlinks "$root" "$clone"
release=$work/release

# Built a day earlier, as of an earlier commit: nothing of that build's time may stay in the release.
source "$root/packaging/source_date.sh"
earlier=$(($(orbenza_source_date "$clone") - 86400))
SOURCE_DATE_EPOCH=$earlier bash "$clone/windows/build.sh" --no-tests >"$work/earlier.log" 2>&1 ||
    { tail -n 40 "$work/earlier.log"; say "FAIL: the earlier build failed"; exit 1; }

start=$SECONDS
if ! ORBENZA_SIGN_PKCS12=$work/certs/signer.p12 ORBENZA_SIGN_PASSWORD_FILE=$work/certs/password \
    bash "$clone/packaging/release.sh" "$release" >"$work/release.log" 2>&1; then
    tail -n 40 "$work/release.log"
    say "FAIL: the signed release could not be made"
    exit 1
fi
say "a signed release in $((SECONDS - start)) s"
if grep -q 'password with blanks' "$work/release.log"; then
    say "FAIL: the key's password shows in the release command's output"
    fail=1
fi
grep -q 'release.sh: signing the Windows programs' "$work/release.log" ||
    { say "FAIL: the release command does not say that it signs"; fail=1; }

start=$SECONDS
if bash "$clone/packaging/verify-release.sh" --source "$clone" --ca "$work/certs/root.crt" "$release" \
    >"$work/verify.log" 2>&1 && grep -q 'the release is what its source builds' "$work/verify.log"; then
    say "verified against a rebuild in $((SECONDS - start)) s:"
    sed 's/^/  /' "$work/verify.log" | grep -v '^  [[]' || true
else
    tail -n 40 "$work/verify.log"
    say "FAIL: verify-release.sh does not accept the signed release"
    fail=1
fi

# A release with its installer one byte off after signing, as a download may arrive.
changed=$work/changed
cp -r "$release" "$changed"
setup=$(ls "$changed"/Orbenza-*-setup.exe)
printf '\x5a' | dd of="$setup" bs=1 seek=$(($(stat -c %s "$setup") / 2)) conv=notrunc status=none
cmp -s "$setup" "$release/$(basename "$setup")" && { say "FAIL: the installer did not change"; fail=1; }
changed_bare=$work/changed-bare
cp -r "$changed" "$changed_bare"
rm "$changed_bare/SHA256SUMS"
# name|release folder|root|what verify-release.sh must say
cases=(
    "checked against another root|$release|$work/other/root.crt|the program's signature does not verify"
    "an installer one byte off|$changed|$work/certs/root.crt|the files do not match their SHA256SUMS"
    "an installer one byte off, no SHA256SUMS|$changed_bare|$work/certs/root.crt|the installer's signature does not verify"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name dir ca expected <<<"$case"
    if bash "$clone/packaging/verify-release.sh" --source "$clone" --ca "$ca" --no-deb "$dir" >"$work/fault.log" 2>&1; then
        say "FAIL: verify-release.sh accepts $name"
        fail=1
    elif ! grep -qF "$expected" "$work/fault.log"; then
        cat "$work/fault.log"
        say "FAIL: verify-release.sh refuses $name, but does not say \"$expected\""
        fail=1
    elif grep -q 'rebuilding' "$work/fault.log"; then
        say "FAIL: verify-release.sh rebuilt before it refused $name"
        fail=1
    else
        say "refused: $name"
    fi
done

# A Debian source package whose orig tarball is not the released source archive (without the SHA256SUMS
# that would give it away first): refused before anything is rebuilt.
orig_off=$work/orig-off
cp -r "$release" "$orig_off"
rm "$orig_off/SHA256SUMS"
orig=$(ls "$orig_off"/orbenza_*.orig.tar.gz)
printf '\x00' >>"$orig"
if bash "$clone/packaging/verify-release.sh" --source "$clone" --ca "$work/certs/root.crt" "$orig_off" >"$work/fault.log" 2>&1; then
    say "FAIL: verify-release.sh accepts an orig tarball that is not the source archive"
    fail=1
elif ! grep -q "$(basename "$orig") is not Orbenza-.*-source.tar.gz byte for byte" "$work/fault.log" ||
    grep -q 'rebuilding' "$work/fault.log"; then
    cat "$work/fault.log"
    say "FAIL: verify-release.sh refuses an orig tarball that is not the source archive, but not for that or not at once"
    fail=1
else
    say "refused: an orig tarball that is not the source archive"
fi

# sign.sh's own comparison: the released signature goes only onto the very bytes it was made for.
mkdir -p "$work/attach/released"
version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
unzip -p "$release/Orbenza-$version-win64.zip" "Orbenza-$version-win64/orbenza.exe" >"$work/attach/released/program.exe"
osslsigncode remove-signature -in "$work/attach/released/program.exe" -out "$work/attach/good.exe" >/dev/null
cp "$work/attach/good.exe" "$work/attach/off.exe"
printf '\x5a' | dd of="$work/attach/off.exe" bs=1 seek=4096 conv=notrunc status=none
export ORBENZA_SIGN_ATTACH=$work/attach/released ORBENZA_SIGN_ATTACH_CA=$work/certs/root.crt
if ! bash "$root/windows/sign.sh" program "$work/attach/good.exe" 2>"$work/attach.log" ||
    ! cmp -s "$work/attach/good.exe" "$work/attach/released/program.exe"; then
    cat "$work/attach.log"
    say "FAIL: the released orbenza.exe without its signature did not get it back"
    fail=1
fi
if bash "$root/windows/sign.sh" program "$work/attach/off.exe" 2>"$work/attach.log"; then
    say "FAIL: sign.sh attached the released signature to a program one byte off"
    fail=1
elif ! grep -q 'differs from the released one with its signature removed' "$work/attach.log"; then
    cat "$work/attach.log"
    say "FAIL: sign.sh refused a program one byte off, but not for the difference"
    fail=1
fi

[ "$fail" -eq 0 ] && say "PASS"
exit "$fail"
