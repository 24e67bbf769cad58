#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows/package.sh: the portable zip and the installer of the Windows build.
#
#   bash windows/package.sh BUILD-DIR QT-PREFIX [OUT-DIR]
#
# Stages OUT-DIR/package/Orbenza-<version>-win64/ (OUT-DIR: BUILD-DIR unless given): orbenza.exe
# (self-contained: Qt, its plugins and the compiler's runtime are linked in), stripped, icons\, LICENSE.txt
# and licences\, nothing else. Then zips the folder into OUT-DIR/Orbenza-<version>-win64.zip and builds
# OUT-DIR/Orbenza-<version>-setup.exe from it with windows/orbenza.nsi, and, for the installer test to
# upgrade from, an uncompressed installer of the same files under an older version number
# (ORBENZA_OLDER_VERSION of the build) in BUILD-DIR/tests/wine/ (not when OUT-DIR is given).
# windows/sign.sh readies orbenza.exe, the uninstaller and the installer for Authenticode, and signs each
# when it is given a key (ORBENZA_SIGN_PKCS12 or ORBENZA_SIGN_PKCS11_URI): orbenza.exe before it goes into
# the zip and the installer, the uninstaller before makensis packs it, the installer last.
# Both packages are reproducible: every file in them carries the time SOURCE_DATE_EPOCH (the release's
# date, from debian/changelog, set by windows/build.sh), the zip lists its entries in a fixed order, and neither holds a time of its own.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(realpath "$1")
qt=$2
# A key that cannot be used stops the build before anything is made.
bash "$here/sign.sh" --mode >/dev/null
packages=$(mkdir -p "${3:-$build}" && realpath "${3:-$build}")

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
[ -n "${SOURCE_DATE_EPOCH:-}" ] || { echo "package.sh: SOURCE_DATE_EPOCH is not set (windows/build.sh sets it)" >&2; exit 1; }
name=Orbenza-$version-win64
stage=$packages/package/$name
rm -rf "$packages/package"
mkdir -p "$stage"

objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip

cp "$build/ui/orbenza.exe" "$stage/"
"$strip" --strip-unneeded "$stage/orbenza.exe"
# Nothing but Windows' own DLLs: a DLL of Qt or of the compiler's runtime here would not be in the package.
dlls=$("$objdump" -p "$stage/orbenza.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
while read -r dll; do
    case ${dll,,} in
        qt6* | lib*.dll) echo "package.sh: orbenza.exe imports $dll, which is not part of Windows" >&2; exit 1 ;;
    esac
done <<<"$dlls"
bash "$here/sign.sh" program "$stage/orbenza.exe"

cp -r "$root/icons" "$stage/icons"
# Licence texts with Windows line ends, so that Notepad shows them as they are.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$root/LICENSE" "$stage/LICENSE.txt"
mkdir -p "$stage/licences"
crlf "$qt/LICENSES/LGPL-3.0-only.txt" "$stage/licences/Qt-LGPL-3.0.txt"
crlf "$qt/LICENSES/GPL-3.0-only.txt" "$stage/licences/Qt-GPL-3.0.txt"
# Every author and licence of the Qt source, the third-party code inside Qt's libraries included.
crlf "$qt/LICENSES/qt6-base-copyright" "$stage/licences/Qt-copyright.txt"
crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/MinGW-w64-GCC-runtime.txt"
crlf /usr/share/doc/mingw-w64-common/copyright "$stage/licences/MinGW-w64-runtime.txt"
# What is linked into orbenza.exe, under which licence, and how a player rebuilds it with a Qt of their own.
qt_build=$qt/orbenza-qt-build.txt
[ -f "$qt_build" ] || { echo "package.sh: $qt_build is missing (windows/qt.sh writes it)" >&2; exit 1; }
# From Qt 6.7 on the style plugin holds the Windows 11 style beside the Vista style.
styles="the Windows Vista style"
[ ! -f "$qt/plugins/styles/libqmodernwindowsstyle.a" ] || styles="the Windows Vista and Windows 11 styles"
{
    cat <<TEXT
Orbenza for Windows $version: what orbenza.exe is made of
=========================================================

orbenza.exe is one self-contained program. Linked into it are:

- the game itself, under the MIT licence (LICENSE.txt);
- Qt 6 (its base module: Qt Core, Qt Gui, Qt Widgets, the Windows platform
  plugin, $styles and the .ico image reader), under the GNU
  Lesser General Public License version 3 (Qt-LGPL-3.0.txt, which adds to
  Qt-GPL-3.0.txt); Qt-copyright.txt names every author and licence of the Qt
  source it was built from, the third-party code inside Qt included (zlib,
  libpng, HarfBuzz, FreeType, PCRE2, double-conversion and the rest);
- the runtime of the GNU C++ compiler (libstdc++, libgcc, libssp) under the
  GPL version 3 with the GCC Runtime Library Exception
  (MinGW-w64-GCC-runtime.txt), and the MinGW-w64 runtime with winpthreads
  (MinGW-w64-runtime.txt).

Using a Qt of your own
----------------------

The LGPL lets you link the game against a changed Qt. Everything needed for
that is public: the game's complete source, with the scripts that built this
package, is published with every release as Orbenza-$version-source.tar.gz,
beside this package. The Qt in this program was built from Debian's source
package qt6-base $(sed -n 's/^qt6-base \([^ ]*\) .*/\1/p' "$qt_build") (apt-get source qt6-base), with
windows/qt.sh of the game's source, which also holds the list of Qt features
switched off and why. On Debian 12, in the unpacked source, one command
builds Qt, the game, this zip and the installer:

    bash windows/build.sh

(build-windows/ then holds Orbenza-$version-win64.zip and
Orbenza-$version-setup.exe). To use a changed Qt, change or replace the Qt
source that windows/qt.sh builds, or point CMAKE_PREFIX_PATH of the game's
build at a Qt of your own.

How this Qt was built
---------------------

TEXT
    cat "$qt_build"
} >"$packages/package/README.txt"
crlf "$packages/package/README.txt" "$stage/licences/README.txt"
rm "$packages/package/README.txt"

# Every file and folder gets the same time and the same permissions (the zip keeps both), so that the
# packages do not change with the time of the build or the umask of whoever builds them.
chmod -R u=rwX,go=rX "$stage"
find "$stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

zip_file=$packages/$name.zip
rm -f "$zip_file"
# Entries in byte order, no extra fields (owners, Unix times), the DOS times in UTC. Then deflated once more
# by advzip, with 7-Zip's deflate: the same format, 3 % smaller than zip's best.
(cd "$packages/package" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -9 -D -@ "$zip_file")
advzip --quiet --recompress -3 "$zip_file"

# The installer's file lists, from the staged folder: File lines folder by folder, and Delete lines for
# the same files with RMDir for their folders, deepest first.
files_nsh=$packages/package/files.nsh
remove_nsh=$packages/package/remove.nsh
: >"$files_nsh"
: >"$remove_nsh"
winpath() { printf '%s' "${1//\//\\}"; }
while read -r dir; do
    rel=${dir#"$stage"}
    rel=${rel#/}
    echo "SetOutPath \"\$INSTDIR${rel:+\\$(winpath "$rel")}\"" >>"$files_nsh"
    while read -r f; do
        echo "File \"$f\"" >>"$files_nsh"
        echo "Delete \"\$INSTDIR\\$(winpath "${f#"$stage"/}")\"" >>"$remove_nsh"
    done < <(find "$dir" -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort)
done < <(find "$stage" -type d | LC_ALL=C sort)
while read -r dir; do
    echo "RMDir \"\$INSTDIR\\$(winpath "${dir#"$stage"/}")\"" >>"$remove_nsh"
done < <(find "$stage" -mindepth 1 -type d | LC_ALL=C sort -r)

size_kb=$(du -sk "$stage" | cut -f1)
# make_setup VERSION SETUP.exe [MAKENSIS-OPTION...]: the installer of the staged folder under that version.
# makensis hands the installer to windows/sign.sh (!finalize), and when signing the uninstaller first
# (!uninstfinalize). Only then: an uninstaller finished apart is packed whole, 47 KB more in the installer,
# where an unsigned one shares the installer's own program part.
make_setup() {
    local uninstaller=()
    [ "$(bash "$here/sign.sh" --mode)" = none ] || uninstaller=(-DSIGN_UNINSTALLER)
    mkdir -p "$(dirname "$2")"
    # makensis reads its arguments, file names among them, in the locale's encoding, and in the C locale
    # (LANG unset) stops at a folder such as 'Téléchargements' ("main argv conversion failed"). The same
    # UTF-8 locale everywhere also keeps the installer the same whatever the caller's locale.
    LC_ALL=C.UTF-8 makensis -V2 -NOCD \
        -DVERSION="$1" -DFILES="$files_nsh" -DREMOVE="$remove_nsh" -DOUTFILE="$2" -DSIZE_KB="$size_kb" \
        -DSIGN="$here/sign.sh" "${uninstaller[@]}" "${@:3}" "$here/orbenza.nsi"
}
setup=$packages/Orbenza-$version-setup.exe
make_setup "$version" "$setup"
# The installer test upgrades from the same files under an older version number.
older=
[ -n "${3:-}" ] || older=$(sed -n 's/^ORBENZA_OLDER_VERSION:STRING=//p' "$build/CMakeCache.txt")
if [ -n "$older" ]; then
    [ "$(printf '%s\n' "$older" "$version" | sort -V | head -n 1)" = "$older" ] && [ "$older" != "$version" ] ||
        { echo "package.sh: the older test version $older is not below $version" >&2; exit 1; }
    # Signed as the release is, but never with a released signature, which belongs to this version's files.
    ORBENZA_SIGN_ATTACH= ORBENZA_SIGN_KEEP= make_setup "$older" "$build/tests/wine/Orbenza-$older-setup.exe" -DUNCOMPRESSED
fi

echo "package.sh: $(du -h "$zip_file" | cut -f1) $zip_file"
echo "package.sh: $(du -h "$setup" | cut -f1) $setup"
