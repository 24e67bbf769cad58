#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows/sign.sh: readies one Windows program of the packages for Authenticode and signs it when a key is given.
#
#   bash windows/sign.sh KIND FILE        KIND: program (orbenza.exe), uninstaller or installer
#   bash windows/sign.sh --mode           checks the key's settings below and prints how the files will be
#                                         signed: "key", "attach" (a released signature) or "none"
#
# Every call first pads FILE with zero bytes to a multiple of eight and writes its PE checksum, which is
# what signing does to a file before it appends the signature. So a signed file with its signature removed
# (osslsigncode remove-signature) is byte for byte the unsigned file of the same build: the unsigned
# packages carry the padding and the checksum too, and packaging/verify-release.sh compares a signed
# release with a rebuild that way.
#
# Then, given a code-signing key, it signs FILE in place with osslsigncode, SHA-256:
#   ORBENZA_SIGN_PKCS12          a PKCS#12 file holding the key and its certificate chain;
#   ORBENZA_SIGN_PASSWORD_FILE   the file holding its password (or a token's PIN): read by osslsigncode
#                                itself, never on a command line or in a log; none for a key without one;
#   ORBENZA_SIGN_PKCS11_URI      or the pkcs11: URI of a key on a hardware token or a signing service,
#   ORBENZA_SIGN_PKCS11_MODULE   with the token's PKCS#11 module (a .so file)
#   ORBENZA_SIGN_CERT            and the signing certificate with its chain (PEM); without it the
#                                certificate is taken from the token (ORBENZA_SIGN_PKCS11_CERT, its URI);
#   ORBENZA_TIMESTAMP_URL        an RFC 3161 time-stamp server (optional), so that the signature stays
#                                valid after the certificate expires.
# ORBENZA_SIGN_ATTACH=DIR (packaging/verify-release.sh) signs with a released signature instead: DIR holds
# the released, signed KIND.exe; FILE with its padding must be that file with its signature removed, byte
# for byte, and gets its signature attached, which makes it the released file again.
# ORBENZA_SIGN_ATTACH_CA names the root certificate the released signatures are checked against.
# ORBENZA_SIGN_KEEP=DIR keeps a copy of each file as it is just before signing, as DIR/KIND.exe (for the tests).
set -euo pipefail
say() { echo "sign.sh: $*" >&2; }

# The key's settings, checked before anything is built or signed.
key=()
if [ -n "${ORBENZA_SIGN_PKCS12:-}" ]; then
    [ -z "${ORBENZA_SIGN_PKCS11_URI:-}" ] || { say "give ORBENZA_SIGN_PKCS12 or ORBENZA_SIGN_PKCS11_URI, not both"; exit 2; }
    [ -r "$ORBENZA_SIGN_PKCS12" ] || { say "ORBENZA_SIGN_PKCS12: cannot read $ORBENZA_SIGN_PKCS12"; exit 1; }
    key=(-pkcs12 "$ORBENZA_SIGN_PKCS12")
elif [ -n "${ORBENZA_SIGN_PKCS11_URI:-}" ]; then
    [ -n "${ORBENZA_SIGN_PKCS11_MODULE:-}" ] || { say "ORBENZA_SIGN_PKCS11_URI needs ORBENZA_SIGN_PKCS11_MODULE, the token's PKCS#11 module"; exit 2; }
    [ -r "$ORBENZA_SIGN_PKCS11_MODULE" ] || { say "ORBENZA_SIGN_PKCS11_MODULE: cannot read $ORBENZA_SIGN_PKCS11_MODULE"; exit 1; }
    key=(-pkcs11module "$ORBENZA_SIGN_PKCS11_MODULE" -key "$ORBENZA_SIGN_PKCS11_URI")
    if [ -n "${ORBENZA_SIGN_CERT:-}" ]; then
        [ -r "$ORBENZA_SIGN_CERT" ] || { say "ORBENZA_SIGN_CERT: cannot read $ORBENZA_SIGN_CERT"; exit 1; }
        key+=(-certs "$ORBENZA_SIGN_CERT")
    elif [ -n "${ORBENZA_SIGN_PKCS11_CERT:-}" ]; then
        key+=(-pkcs11cert "$ORBENZA_SIGN_PKCS11_CERT")
    else
        say "ORBENZA_SIGN_PKCS11_URI needs the certificate: ORBENZA_SIGN_CERT (a file) or ORBENZA_SIGN_PKCS11_CERT (on the token)"
        exit 2
    fi
fi
if [ -n "${ORBENZA_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$ORBENZA_SIGN_PASSWORD_FILE" ] || { say "ORBENZA_SIGN_PASSWORD_FILE: cannot read $ORBENZA_SIGN_PASSWORD_FILE"; exit 1; }
    key+=(-readpass "$ORBENZA_SIGN_PASSWORD_FILE")
fi
mode=none
[ ${#key[@]} -eq 0 ] || mode=key
if [ -n "${ORBENZA_SIGN_ATTACH:-}" ]; then
    [ -d "$ORBENZA_SIGN_ATTACH" ] || { say "ORBENZA_SIGN_ATTACH: no folder $ORBENZA_SIGN_ATTACH"; exit 1; }
    mode=attach
fi
if [ "${1:-}" = --mode ]; then
    echo "$mode"
    exit 0
fi
[ $# -eq 2 ] || { say "usage: sign.sh KIND FILE | sign.sh --mode"; exit 2; }
kind=$1
file=$2
case $kind in
    program) description="Orbenza for Windows" ;;
    uninstaller) description="Orbenza for Windows Uninstall" ;;
    installer) description="Orbenza for Windows Setup" ;;
    *) say "unknown kind $kind (program, uninstaller or installer)"; exit 2 ;;
esac
[ -f "$file" ] || { say "$file: no such file"; exit 1; }

# Pad to eight bytes, then the PE checksum: the 16-bit little-endian words of the file summed with their
# carries folded back in, the checksum field itself counted as zero, plus the length of the file.
perl -e '
    use strict; use warnings;
    my $name = shift;
    open(my $fh, "+<:raw", $name) or die "$name: $!\n";
    my $data = do { local $/; <$fh> };
    substr($data, 0, 2) eq "MZ" or die "$name: not a Windows program\n";
    my $pe = unpack("V", substr($data, 0x3c, 4));
    $pe + 92 <= length($data) && substr($data, $pe, 4) eq "PE\0\0" or die "$name: no PE header\n";
    my $field = $pe + 4 + 20 + 64;
    $data .= "\0" x ((8 - length($data) % 8) % 8);
    substr($data, $field, 4) = "\0\0\0\0";
    my $sum = 0;
    for (my $at = 0; $at < length($data); $at += 1 << 20) {
        $sum += unpack("%64v*", substr($data, $at, 1 << 20));
    }
    $sum = ($sum & 0xffff) + ($sum >> 16) while $sum >> 16;
    substr($data, $field, 4) = pack("V", $sum + length($data));
    seek($fh, 0, 0) or die "$name: $!\n";
    print {$fh} $data or die "$name: $!\n";
    close($fh) or die "$name: $!\n";
' "$file"

if [ -n "${ORBENZA_SIGN_KEEP:-}" ]; then
    mkdir -p "$ORBENZA_SIGN_KEEP"
    cp "$file" "$ORBENZA_SIGN_KEEP/$kind.exe"
fi

# osslsigncode writes a new file; it replaces FILE only once it is complete.
signed=$file.signing
trap 'rm -f "$signed" "$signed.sig" "$signed.bare"' EXIT

if [ "$mode" = attach ]; then
    released=$ORBENZA_SIGN_ATTACH/$kind.exe
    [ -f "$released" ] || { say "no released $kind: $released is missing"; exit 1; }
    # osslsigncode never writes over a file.
    rm -f "$signed" "$signed.sig" "$signed.bare"
    osslsigncode remove-signature -in "$released" -out "$signed.bare" >/dev/null ||
        { say "could not remove the signature of the released $kind"; exit 1; }
    if ! cmp -s "$file" "$signed.bare"; then
        say "the rebuilt $kind ($(stat -c %s "$file") bytes) differs from the released one with its signature removed ($(stat -c %s "$signed.bare") bytes)"
        # Where: the first few runs of differing bytes (cmp counts from 1), and how many in all.
        cmp -l "$file" "$signed.bare" 2>/dev/null | awk '
            $1 != last + 1 { if (n) printf "%s-%s ", start, last; n++; start = $1; if (n > 8) { more = 1; exit } }
            { last = $1; bytes++ }
            END { if (!more) printf "%s-%s", start, last; else printf "..."; printf "\n" }' |
            sed 's/^/sign.sh:   differing bytes, counted from 1 (the PE checksum: '"$(perl -e '
                open(my $fh, "<:raw", shift) or exit; read($fh, my $h, 64); my $at = unpack("V", substr($h, 0x3c, 4)) + 89;
                print "$at-", $at + 3' "$file")"'): /' >&2 || true
        exit 1
    fi
    osslsigncode extract-signature -in "$released" -out "$signed.sig" >/dev/null ||
        { say "could not take the signature out of the released $kind"; exit 1; }
    # attach-signature checks that the signature belongs to these bytes; the chain was checked before.
    log=$(osslsigncode attach-signature -sigin "$signed.sig" -in "$file" -out "$signed" \
        ${ORBENZA_SIGN_ATTACH_CA:+-CAfile "$ORBENZA_SIGN_ATTACH_CA" -TSA-CAfile "$ORBENZA_SIGN_ATTACH_CA"} 2>&1) ||
        { say "the released signature does not fit the rebuilt $kind:"; sed 's/^/  /' <<<"$log" >&2; exit 1; }
    cmp -s "$signed" "$released" || { say "the rebuilt $kind with the released signature differs from the released one"; exit 1; }
    mv "$signed" "$file"
    exit 0
fi

[ "$mode" = key ] || exit 0
timestamp=()
[ -z "${ORBENZA_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$ORBENZA_TIMESTAMP_URL")

rm -f "$signed"
if ! log=$(osslsigncode sign "${key[@]}" -h sha256 -n "$description" "${timestamp[@]}" -in "$file" -out "$signed" 2>&1); then
    say "signing $(basename "$file") failed:"
    sed 's/^/  /' <<<"$log" >&2
    exit 1
fi
mv "$signed" "$file"
say "signed the $kind, $(basename "$file")${ORBENZA_TIMESTAMP_URL:+, time-stamped by $ORBENZA_TIMESTAMP_URL}"
