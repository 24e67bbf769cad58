#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# verify-release.sh: checks the packages of a release, signed or not, against a rebuild from the source.
#
#   bash packaging/verify-release.sh [--source TREE] [--ca ROOT.pem] [--no-deb] DIR
#
# DIR holds the released files, as packaging/release.sh writes them (orbenza_<version>-<revision>_amd64.deb,
# Orbenza-<version>-win64.zip, Orbenza-<version>-setup.exe, Orbenza-<version>-source.tar.gz, the Debian source
# package orbenza_<version>.orig.tar.gz, orbenza_<version>-<revision>.debian.tar.xz and .dsc, SHA256SUMS). TREE is the source to rebuild
# from: the unpacked source archive of the release or a checkout of its commit (default: the tree this
# script is in). It is copied to a scratch folder and built there, so that nothing of TREE changes.
#
# The Windows programs of a signed release are orbenza.exe (in the zip and, packed, in the installer), the
# uninstaller (packed in the installer) and the installer itself. Each signature is checked first
# (osslsigncode verify, against ROOT.pem, or the machine's certificate authorities without --ca); the
# uninstaller is taken from an install of the released installer into a scratch Wine prefix. Then the
# rebuild signs with the released signatures in place of a key (windows/sign.sh, ORBENZA_SIGN_ATTACH): each
# rebuilt program must be byte for byte the released one with its signature removed (osslsigncode
# remove-signature; the build pads it and writes its PE checksum as signing does), and gets the released
# signature attached. So orbenza.exe is signed before it is zipped and packed, the uninstaller before it is
# packed, and in the end every rebuilt package must be byte for byte the released one: the zip, the
# installer, the source archive and, unless --no-deb leaves them out, the Debian source package and the
# Debian package. The orig tarball must be the source archive's very bytes; the Debian source package is
# made again from the rebuilt source archive (packaging/source_package.sh), and the .deb is built as a Debian
# build daemon builds it: dpkg-source -x of that .dsc, then dpkg-buildpackage -b (without the tests). An
# unsigned release is rebuilt unsigned.
# The rebuild takes the release's date as packaging/release.sh does: the newest entry of the source's
# debian/changelog, in a git checkout and in the unpacked source archive alike.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { echo "verify-release.sh: $*" >&2; }
source_tree=$root ca= deb=yes dir=
while [ $# -gt 0 ]; do
    case $1 in
        --source) source_tree=$2; shift ;;
        --ca) ca=$(realpath "$2"); shift ;;
        --no-deb) deb=no ;;
        -*) say "unknown option $1"; exit 2 ;;
        *) [ -z "$dir" ] || { say "one folder of released files"; exit 2; }; dir=$1 ;;
    esac
    shift
done
[ -n "$dir" ] || { say "usage: verify-release.sh [--source TREE] [--ca ROOT.pem] [--no-deb] DIR"; exit 2; }
[ -d "$dir" ] || { say "no folder $dir"; exit 2; }
dir=$(cd "$dir" && pwd)
source_tree=$(cd "$source_tree" && pwd)
[ -z "$ca" ] || [ -r "$ca" ] || { say "cannot read the root certificate $ca"; exit 2; }

version=$(sed -n 's/^project(Orbenza VERSION \([0-9.]*\).*/\1/p' "$source_tree/CMakeLists.txt")
[ -n "$version" ] || { say "no version in $source_tree/CMakeLists.txt: not the game's source"; exit 2; }
zip=Orbenza-$version-win64.zip
setup=Orbenza-$version-setup.exe
source_archive=Orbenza-$version-source.tar.gz
wanted=("$zip" "$setup" "$source_archive")
if [ "$deb" = yes ]; then
    command -v dpkg-parsechangelog >/dev/null || { say "dpkg-parsechangelog is not installed (bash setup.sh installs it)"; exit 1; }
    debversion=$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -S Version)
    [ "${debversion%-*}" = "$version" ] ||
        { say "debian/changelog's version $debversion is not $version-<revision>: not the game's source"; exit 2; }
    debfile=orbenza_${debversion}_amd64.deb
    orig=orbenza_$version.orig.tar.gz
    debian_tarball=orbenza_$debversion.debian.tar.xz
    dsc=orbenza_$debversion.dsc
    wanted+=("$debfile" "$orig" "$debian_tarball" "$dsc")
fi
for f in "${wanted[@]}"; do
    [ -f "$dir/$f" ] || { say "$dir holds no $f (the source is version $version)"; exit 1; }
done

source "$root/setup.sh"
orbenza_install_missing "${ORBENZA_WINDOWS_PACKAGES[@]}"

if [ -f "$dir/SHA256SUMS" ]; then
    (cd "$dir" && sha256sum --quiet --ignore-missing -c SHA256SUMS) || { say "the files do not match their SHA256SUMS"; exit 1; }
    say "SHA256SUMS: ok"
else
    say "no SHA256SUMS in $dir; the files are checked against the rebuild alone"
fi

# The Debian source package's upstream part is the release's source archive itself.
if [ "$deb" = yes ] && ! cmp -s "$dir/$orig" "$dir/$source_archive"; then
    say "$orig is not $source_archive byte for byte"
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-verify.XXXXXX")
source "$root/windows/wine-env.sh"
trap 'wine_end; rm -rf "$work"' EXIT
released=$work/released
mkdir -p "$released"
unzip -p "$dir/$zip" "Orbenza-$version-win64/orbenza.exe" >"$released/program.exe" ||
    { say "$zip holds no Orbenza-$version-win64/orbenza.exe"; exit 1; }
cp "$dir/$setup" "$released/installer.exe"

# signed FILE: whether FILE carries an Authenticode signature (a certificate table in its PE header).
# (osslsigncode never writes over a file.)
signed() {
    rm -f "$work/probe.sig"
    osslsigncode extract-signature -in "$1" -out "$work/probe.sig" >/dev/null 2>&1
}
if signed "$released/program.exe" || signed "$released/installer.exe"; then
    signed "$released/program.exe" || { say "the installer is signed but the zip's orbenza.exe is not"; exit 1; }
    signed "$released/installer.exe" || { say "the zip's orbenza.exe is signed but the installer is not"; exit 1; }
    # check_signature KIND: osslsigncode verifies the released KIND's signature, its chain and time stamp.
    check_signature() {
        local log subject stamp
        if ! log=$(osslsigncode verify ${ca:+-CAfile "$ca" -TSA-CAfile "$ca"} -in "$released/$1.exe" 2>&1); then
            sed 's/^/  /' <<<"$log" >&2
            say "the $1's signature does not verify"
            exit 1
        fi
        subject=$(sed -n '/^Signer.s certificate:/,/Subject:/s/^[[:space:]]*Subject: //p' <<<"$log" | head -n 1)
        stamp=$(sed -n 's/^[[:space:]]*Timestamp time: //p' <<<"$log" | head -n 1)
        say "$1: signature ok, by $subject${stamp:+, time-stamped $stamp}"
    }
    check_signature program
    check_signature installer
    # The signed uninstaller, as the installer writes it (run once its own signature is known good).
    wine_begin || { say "no Wine prefix to install into"; exit 1; }
    wine_timed 120 "$released/installer.exe" /S >"$work/setup.log" 2>&1 && timeout 120 wineserver -w ||
        { say "the released installer failed under Wine"; exit 1; }
    installed=$(find "$WINEPREFIX/drive_c/users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/Orbenza' | head -n 1)
    [ -n "$installed" ] && [ -f "$installed/uninstall.exe" ] || { say "the released installer wrote no uninstall.exe"; exit 1; }
    cp "$installed/uninstall.exe" "$released/uninstaller.exe"
    cmp -s "$installed/orbenza.exe" "$released/program.exe" ||
        { say "the installer's orbenza.exe differs from the zip's"; exit 1; }
    wine_end
    signed "$released/uninstaller.exe" || { say "the installer is signed but its uninstaller is not"; exit 1; }
    check_signature uninstaller
    export ORBENZA_SIGN_ATTACH=$released
    [ -z "$ca" ] || export ORBENZA_SIGN_ATTACH_CA=$ca
else
    say "the release is not signed: it is compared with an unsigned rebuild"
    unset ORBENZA_SIGN_ATTACH ORBENZA_SIGN_ATTACH_CA
fi
# The rebuild signs with nothing but the released signatures.
unset ORBENZA_SIGN_PKCS12 ORBENZA_SIGN_PKCS11_URI ORBENZA_SIGN_PASSWORD_FILE ORBENZA_TIMESTAMP_URL ORBENZA_SIGN_KEEP

# The date of the release, as packaging/release.sh takes it, whatever the environment holds.
source "$root/packaging/source_date.sh"
SOURCE_DATE_EPOCH=$(orbenza_source_date "$source_tree")
export SOURCE_DATE_EPOCH

src=$work/src
mkdir -p "$src"
bash "$root/packaging/copy_sources.sh" "$source_tree" "$src"
say "rebuilding the Windows packages in $src"
bash "$src/windows/build.sh" --no-tests >"$work/windows.log" 2>&1 ||
    { tail -n 40 "$work/windows.log" >&2; say "the Windows rebuild failed (above: the end of its output)"; exit 1; }
mkdir "$work/source"
bash "$root/packaging/source_archive.sh" "$source_tree" "$work/source/$source_archive"
rebuilt=("$src/build-windows/$zip" "$src/build-windows/$setup" "$work/source/$source_archive")
if [ "$deb" = yes ]; then
    bash "$root/packaging/source_package.sh" "$work/source/$source_archive" "$work/source" 2>"$work/source-package.log" ||
        { cat "$work/source-package.log" >&2; say "the Debian source package could not be made again"; exit 1; }
    rebuilt+=("$work/source/$orig" "$work/source/$debian_tarball" "$work/source/$dsc")
    say "rebuilding the Debian package from $dsc"
    mkdir "$work/deb"
    (cd "$work/deb" && dpkg-source -x "$work/source/$dsc" "orbenza-$version") >"$work/deb.log" 2>&1 &&
        (cd "$work/deb/orbenza-$version" &&
            DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" dpkg-buildpackage -us -uc -b -j"$(nproc)") \
        >>"$work/deb.log" 2>&1 ||
        { tail -n 40 "$work/deb.log" >&2; say "the Debian rebuild failed (above: the end of its output)"; exit 1; }
    rebuilt+=("$work/deb/$debfile")
fi

differs=0
for f in "${rebuilt[@]}"; do
    name=$(basename "$f")
    if cmp -s "$f" "$dir/$name"; then
        say "$name: the same bytes as the rebuild"
    else
        say "$name DIFFERS from the rebuild ($(stat -c %s "$dir/$name") bytes released, $(stat -c %s "$f") rebuilt)"
        differs=1
    fi
done
[ "$differs" -eq 0 ] || exit 1
say "the release is what its source builds"
