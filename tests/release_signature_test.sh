#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# release_signature_test.sh: the signed checksum file of a release, checked as a player checks it.
#
#   bash tests/release_signature_test.sh SOURCE-DIR
#
# Makes a throwaway OpenPGP key in a keyring of its own, has packaging/sign_checksums.sh sign a small
# checksum file with it in a folder whose name has a blank and letters outside ASCII, and checks the result
# with gpgv and nothing but the exported public key: the signature verifies; a checksum file changed by one
# byte does not; the armoured key is the same key. Then the refusals: a key that is not in the keyring, a
# name in place of a fingerprint, and no key at all (one line saying so, and no signature of an earlier run
# left behind). Exit status 77 (skipped) when gpg or gpgv is missing.
set -euo pipefail
src=$1
sign=$src/packaging/sign_checksums.sh
for tool in gpg gpgv; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-signature.XXXXXX")
export GNUPGHOME=$work/gnupg
cleanup() {
    gpgconf --kill gpg-agent >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"
gpg --batch --passphrase '' --quick-gen-key 'Orbenza test release <release@example.org>' ed25519 sign never \
    >"$work/keygen.log" 2>&1 || { cat "$work/keygen.log" >&2; fail "no throwaway key"; }
fpr=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
[ -n "$fpr" ] || fail "the throwaway key has no fingerprint"

out="$work/Téléchargements/Mes jeux"
mkdir -p "$out"
printf '%s  %s\n' "$(printf a | sha256sum | cut -d' ' -f1)" Orbenza-1.0.0-win64.zip \
    "$(printf b | sha256sum | cut -d' ' -f1)" Orbenza-1.0.0-setup.exe >"$out/SHA256SUMS"

ORBENZA_OPENPGP_KEY=$fpr bash "$sign" "$out/SHA256SUMS" >"$work/sign.log" 2>&1 ||
    { cat "$work/sign.log" >&2; fail "sign_checksums.sh failed with a key in the keyring"; }
for f in SHA256SUMS.asc orbenza-release-key.asc orbenza-release-key.gpg; do
    [ -s "$out/$f" ] || fail "sign_checksums.sh wrote no $f"
done
head -n 1 "$out/SHA256SUMS.asc" | grep -qx -- '-----BEGIN PGP SIGNATURE-----' ||
    fail "SHA256SUMS.asc is not an armoured signature: $(head -n 1 "$out/SHA256SUMS.asc")"

# A player's check, in the download folder, with no keyring of their own: a gpg home of nobody's.
verify() {
    (cd "$out" && LC_ALL=C GNUPGHOME="$work/player" gpgv --keyring ./orbenza-release-key.gpg SHA256SUMS.asc "$1") \
        >"$work/verify.log" 2>&1
}
mkdir -m 700 "$work/player"
verify SHA256SUMS || { cat "$work/verify.log" >&2; fail "gpgv rejects the signature with the exported key"; }
grep -q 'Good signature' "$work/verify.log" || fail "gpgv said nothing of a good signature: $(cat "$work/verify.log")"
# One byte changed: the first checksum's first digit.
first=$(head -c 1 "$out/SHA256SUMS")
{ [ "$first" = f ] && printf e || printf f; tail -c +2 "$out/SHA256SUMS"; } >"$out/SHA256SUMS.changed"
! verify SHA256SUMS.changed || fail "gpgv accepts the signature for a changed SHA256SUMS"
grep -q 'BAD signature' "$work/verify.log" || fail "gpgv did not call the changed file's signature bad: $(cat "$work/verify.log")"
# The armoured key is the same key, for a player who imports it into gpg.
armoured=$(gpg --batch --with-colons --show-keys "$out/orbenza-release-key.asc" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
[ "$armoured" = "$fpr" ] || fail "orbenza-release-key.asc holds the key $armoured, not $fpr"
echo "signed: gpgv verifies SHA256SUMS.asc with the exported key and rejects a changed SHA256SUMS"

# refused ORBENZA_OPENPGP_KEY MESSAGE: sign_checksums.sh fails and says MESSAGE, leaving no signature.
refused() {
    if ORBENZA_OPENPGP_KEY=$1 bash "$sign" "$out/SHA256SUMS" >"$work/refused.log" 2>&1; then
        fail "sign_checksums.sh signed with ORBENZA_OPENPGP_KEY=$1"
    fi
    grep -q "$2" "$work/refused.log" || fail "for ORBENZA_OPENPGP_KEY=$1 it said: $(cat "$work/refused.log")"
    [ ! -e "$out/SHA256SUMS.asc" ] || fail "for ORBENZA_OPENPGP_KEY=$1 a signature was left behind"
}
refused 0123456789ABCDEF0123456789ABCDEF01234567 'no secret key'
refused 'Orbenza test release' 'not the 40 hex digits'

# No key: one line, and what an earlier signed run wrote is gone (it would sign other checksums).
ORBENZA_OPENPGP_KEY=$fpr bash "$sign" "$out/SHA256SUMS" >/dev/null 2>&1 || fail "signing again failed"
ORBENZA_OPENPGP_KEY='' bash "$sign" "$out/SHA256SUMS" >"$work/unsigned.log" 2>&1 || fail "without a key it failed"
if [ "$(wc -l <"$work/unsigned.log")" -ne 1 ] || ! grep -q 'not signed' "$work/unsigned.log"; then
    fail "without a key it said: $(cat "$work/unsigned.log")"
fi
for f in SHA256SUMS.asc orbenza-release-key.asc orbenza-release-key.gpg; do
    [ ! -e "$out/$f" ] || fail "without a key, $f of the earlier run is left"
done
echo "PASS: the checksum file signed and verified as a player does; a changed one rejected; bad keys refused; unsigned said in one line"
