#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# signing_test.sh: the packages signed with a throwaway code-signing certificate, checked as Windows checks
# them before a downloaded program runs.
#
#   signing_test.sh --build BUILD-DIR --qt QT-PREFIX --verify-trust VERIFY_TRUST.exe --out DIR
#
# Makes a root certificate, a code-signing certificate under it (in a PKCS#12 file whose password is in a
# file) and a time-stamping one, starts an RFC 3161 time-stamp server on the loopback interface, and has
# windows/package.sh sign and time-stamp the packages into DIR. Then:
# - each signed program (orbenza.exe, the installer, the uninstaller) with its signature removed is byte for
#   byte the file as it was just before signing: the build pads and checksums it already, so a signed
#   release can be compared with an unsigned rebuild;
# - osslsigncode verifies each signature, its chain and its time stamp against the throwaway root;
# - under Wine, WinVerifyTrust trusts orbenza.exe, the installer, and the uninstall.exe and orbenza.exe it
#   installs once the root is in the user's Root store (Windows needs it there; Wine does not check the
#   root); it finds no signature in the unsigned build's
#   programs, and refuses a signed file with one byte changed.
# orbenza.exe is signed once more with the key on a software token (SoftHSM) through its PKCS#11 module.
# DIR keeps the signed zip and installer for the installer test (play_under_wine.sh installer).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build= qt= verify_trust= out=
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2 ;;
        --qt) qt=$2 ;;
        --verify-trust) verify_trust=$2 ;;
        --out) out=$2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
for tool in wine osslsigncode openssl perl softhsm2-util; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$root/windows/wine-env.sh"
work=$(mktemp -d)
server=
finish() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wine_end
    rm -rf "$work"
}
trap finish EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

# The throwaway certificates: a root, and under it a code-signing and a time-stamping certificate.
certs=$work/certs
source "$root/tests/throwaway_certs.sh"
throwaway_certs "$certs" >"$work/certs.log" 2>&1 || { cat "$work/certs.log"; die "openssl could not make the throwaway certificates"; }

perl "$here/timestamp_server.pl" "$work/port" "$certs/tsa.cnf" 2>"$work/tsa.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || die "the time-stamp server did not start: $(cat "$work/tsa.log")"

# The signed packages, made as the release command makes them, with the time the unsigned build's carry.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
SOURCE_DATE_EPOCH=$(stat -c %Y "$build/package/Orbenza-$version-win64/orbenza.exe") || die "no unsigned build in $build"
export SOURCE_DATE_EPOCH
rm -rf "$out"
mkdir -p "$out"
ORBENZA_SIGN_PKCS12=$certs/signer.p12 ORBENZA_SIGN_PASSWORD_FILE=$certs/password \
    ORBENZA_TIMESTAMP_URL=http://127.0.0.1:$(cat "$work/port")/ ORBENZA_SIGN_KEEP=$work/unsigned \
    bash "$root/windows/package.sh" "$build" "$qt" "$out" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; die "windows/package.sh could not sign the packages"; }
grep -q 'password with blanks' "$work/package.log" && fail "the key's password shows in the build's output"
program=$out/package/Orbenza-$version-win64/orbenza.exe
setup=$out/Orbenza-$version-setup.exe
unzip -p "$out/Orbenza-$version-win64.zip" "Orbenza-$version-win64/orbenza.exe" >"$work/zipped.exe"
cmp -s "$work/zipped.exe" "$program" || fail "the zip's orbenza.exe is not the signed one"

# orbenza.exe signed with a key on a token, through the token's PKCS#11 module, as publishers keep their
# keys on hardware tokens and signing services: here SoftHSM's token in software, the certificate in a file.
token_module=/usr/lib/softhsm/libsofthsm2.so
[ -f "$token_module" ] || die "no SoftHSM module at $token_module"
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir -p "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$SOFTHSM2_CONF"
printf '4321\n' >"$work/pin"
{
    softhsm2-util --init-token --free --label orbenza --pin 4321 --so-pin 87654321 &&
        openssl pkcs8 -topk8 -nocrypt -in "$certs/signer.key" -out "$work/signer.p8" &&
        softhsm2-util --import "$work/signer.p8" --token orbenza --label publisher --id 01 --pin 4321 &&
        cat "$certs/signer.crt" "$certs/root.crt" >"$work/chain.pem"
} >"$work/token.log" 2>&1 || { cat "$work/token.log"; die "the throwaway token could not be made"; }
token_signed=$work/token-signed.exe
cp "$work/unsigned/program.exe" "$token_signed"
ORBENZA_SIGN_PKCS11_URI='pkcs11:token=orbenza;object=publisher;type=private' ORBENZA_SIGN_PKCS11_MODULE=$token_module \
    ORBENZA_SIGN_CERT=$work/chain.pem ORBENZA_SIGN_PASSWORD_FILE=$work/pin \
    bash "$root/windows/sign.sh" program "$token_signed" >>"$work/token.log" 2>&1 ||
    { cat "$work/token.log"; die "windows/sign.sh could not sign with the key on the token"; }

# The signed uninstaller is inside the installer: installed under Wine, it is written out as it was signed.
wine_begin || die "no Wine prefix"
wine_timed 120 "$setup" /S >"$work/setup.log" 2>&1 || die "the signed installer failed"
timeout 120 wineserver -w
installed=$(find "$WINEPREFIX/drive_c/users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/Orbenza' | head -n 1)
[ -n "$installed" ] && [ -f "$installed/uninstall.exe" ] || die "the signed installer wrote no uninstall.exe"
cmp -s "$installed/orbenza.exe" "$program" || fail "the installed orbenza.exe is not the signed one"

# Removing a signature leaves the file as it was just before signing, padding and checksum included.
for signed in "program:$program" "installer:$setup" "uninstaller:$installed/uninstall.exe"; do
    kind=${signed%%:*}
    osslsigncode remove-signature -in "${signed#*:}" -out "$work/$kind-bare.exe" >/dev/null 2>&1 ||
        { fail "osslsigncode could not remove the signature of the $kind"; continue; }
    cmp "$work/$kind-bare.exe" "$work/unsigned/$kind.exe" ||
        fail "the signed $kind without its signature is not the file the build made before signing"
done
# ... and the unsigned build's orbenza.exe is that file: signing changes nothing but the signature.
cmp "$build/package/Orbenza-$version-win64/orbenza.exe" "$work/unsigned/program.exe" ||
    fail "the unsigned build's orbenza.exe differs from the signed one's without its signature"

log=$(osslsigncode verify -CAfile "$certs/root.crt" -in "$token_signed" 2>&1) ||
    { echo "$log"; fail "osslsigncode does not verify orbenza.exe signed with the key on the token"; }
for file in "$program" "$setup" "$installed/uninstall.exe"; do
    log=$(osslsigncode verify -CAfile "$certs/root.crt" -TSA-CAfile "$certs/root.crt" -in "$file" 2>&1)
    status=$?
    grep -q 'Message digest algorithm  : SHA256' <<<"$log" || fail "$(basename "$file") is not signed with SHA-256"
    grep -q 'Timestamp Server Signature verification: ok' <<<"$log" || fail "$(basename "$file") carries no valid time stamp"
    [ "$status" -eq 0 ] || { echo "$log"; fail "osslsigncode does not verify $(basename "$file")"; }
done

# The answers of WinVerifyTrust, as the Windows error codes.
trusted=0x00000000 no_signature=0x800b0100
trust() {
    wine_timed 60 "$verify_trust" verify "$@" 2>>"$work/trust.log" | tr -d '\r' | cut -d' ' -f1
}
# One byte changed after signing: in the program's code, and in the installer's packed files.
cp "$program" "$work/changed-program.exe"
printf '\x5a' | dd of="$work/changed-program.exe" bs=1 seek=$(($(stat -c %s "$program") / 3)) conv=notrunc status=none
cp "$setup" "$work/changed-setup.exe"
printf '\x5a' | dd of="$work/changed-setup.exe" bs=1 seek=$(($(stat -c %s "$setup") / 2)) conv=notrunc status=none
for file in "$work/changed-program.exe" "$work/changed-setup.exe"; do
    cmp -s "$file" "${file/changed-/}" 2>/dev/null && fail "$file did not change"
done

untrusted_root=$(trust "$(wine_path "$program")")
echo "signed orbenza.exe, its root not yet trusted: $untrusted_root"
wine_timed 60 "$verify_trust" add-root "$(wine_path "$certs/root.der")" >>"$work/trust.log" 2>&1 ||
    { cat "$work/trust.log"; die "the root could not be added to the Root store"; }
# name:expected answer:file
cases=(
    "orbenza.exe:$trusted:$program"
    "the installer:$trusted:$setup"
    "the installed uninstall.exe:$trusted:$installed/uninstall.exe"
    "the installed orbenza.exe:$trusted:$installed/orbenza.exe"
    "orbenza.exe signed with the key on the token:$trusted:$token_signed"
    "the unsigned build's orbenza.exe:$no_signature:$build/package/Orbenza-$version-win64/orbenza.exe"
    "the unsigned build's installer:$no_signature:$build/Orbenza-$version-setup.exe"
    "orbenza.exe with a byte changed:refused:$work/changed-program.exe"
    "the installer with a byte changed:refused:$work/changed-setup.exe"
)
for case in "${cases[@]}"; do
    name=${case%%:*}
    rest=${case#*:}
    expected=${rest%%:*}
    answer=$(trust "$(wine_path "${rest#*:}")")
    echo "$name: $answer"
    case $expected in
        refused) [ -n "$answer" ] && [ "$answer" != "$trusted" ] || fail "WinVerifyTrust trusts $name" ;;
        *) [ "$answer" = "$expected" ] || fail "WinVerifyTrust answers $answer for $name, not $expected" ;;
    esac
done
# Windows answers CERT_E_UNTRUSTEDROOT (0x800b0109) there; Wine's WinVerifyTrust does not ask whether the
# chain ends at a trusted root, so under Wine this says nothing, and is only shown.
[ "$untrusted_root" = "$trusted" ] && echo "(Wine trusts a signature whose root is not in the Root store; Windows would not)"

[ "$failures" -eq 0 ] || { cat "$work/trust.log"; exit 1; }
echo "PASS: orbenza.exe, the installer and its uninstaller signed, time-stamped and trusted; unsigned and changed files refused"
