#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sign_checksums.sh: the OpenPGP signature of a release's checksum file, and the public key that checks it.
#
#   bash packaging/sign_checksums.sh SHA256SUMS
#
# With ORBENZA_OPENPGP_KEY set to the fingerprint of a secret key in the keyring GNUPGHOME names (or the
# default one), writes beside SHA256SUMS:
#
#   SHA256SUMS.asc           the detached, armoured signature of SHA256SUMS
#   orbenza-release-key.asc  the public key, armoured (for gpg --import)
#   orbenza-release-key.gpg  the same key as a keyring of its own (for gpgv --keyring, which reads no armour)
#
# and checks the signature with gpgv against that exported key alone, as a player would, before it
# reports success. Without ORBENZA_OPENPGP_KEY it says in one line that the checksum file is unsigned and
# leaves no signature or key of an earlier run behind. packaging/release.sh calls it.
set -euo pipefail
sums=$1
say() { echo "sign_checksums.sh: $*" >&2; }
dir=$(cd "$(dirname "$sums")" && pwd)
signature=$dir/SHA256SUMS.asc
key_armoured=$dir/orbenza-release-key.asc
key_ring=$dir/orbenza-release-key.gpg
rm -f "$signature" "$key_armoured" "$key_ring"
[ -f "$sums" ] || { say "$sums does not exist"; exit 1; }

if [ -z "${ORBENZA_OPENPGP_KEY:-}" ]; then
    say "SHA256SUMS is not signed (ORBENZA_OPENPGP_KEY, the fingerprint of a secret OpenPGP key, signs it)"
    exit 0
fi
for tool in gpg gpgv; do
    command -v "$tool" >/dev/null || { say "$tool is not installed (bash setup.sh installs it)"; exit 1; }
done
key=${ORBENZA_OPENPGP_KEY// /}
# A fingerprint names one key for certain; a name or a short id could pick another key of the keyring.
if ! [[ $key =~ ^(0x)?[0-9A-Fa-f]{40}$ ]]; then
    say "ORBENZA_OPENPGP_KEY is '$ORBENZA_OPENPGP_KEY', not the 40 hex digits of a key's fingerprint"
    exit 1
fi
key=${key#0x}
if ! gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1; then
    say "no secret key $key in the keyring${GNUPGHOME:+ of $GNUPGHOME}"
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
# gpg signs with the key's signing subkey when it has one, as a publisher's key usually does.
gpg --batch --yes --armor --local-user "$key" \
    --output "$work/SHA256SUMS.asc" --detach-sign -- "$sums" 2>"$work/sign.log" ||
    { cat "$work/sign.log" >&2; say "gpg could not sign $sums with $key"; exit 1; }
gpg --batch --armor --export-options export-minimal --export -- "$key" >"$work/key.asc"
gpg --batch --export-options export-minimal --export -- "$key" >"$work/key.gpg"
[ -s "$work/key.gpg" ] || { say "gpg exported no public key for $key"; exit 1; }
# The check a player makes, with nothing but the exported key.
gpgv --keyring "$work/key.gpg" -- "$work/SHA256SUMS.asc" "$sums" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; say "the signature does not verify with the exported key"; exit 1; }
mv "$work/SHA256SUMS.asc" "$signature"
mv "$work/key.asc" "$key_armoured"
mv "$work/key.gpg" "$key_ring"
say "SHA256SUMS signed by $key: $(basename "$signature"), public key in $(basename "$key_armoured") and $(basename "$key_ring")"
