#!/usr/bin/env bash
# windows/package.sh: the portable zip and the installer of the Windows build.
#
#   bash windows/package.sh BUILD-DIR QT-PREFIX RUNTIME-DIRS
#
# Stages BUILD-DIR/package/Orbenza-<version>-win64/: orbenza.exe, the Qt plugins it loads (the platform
# plugin, the .ico reader for the pictures, the native widget style), every DLL these import that is not
# part of Windows (found by reading their import tables, recursively, in QT-PREFIX/bin and the colon-separated
# RUNTIME-DIRS), icons\ and the licence texts; everything that ships is stripped. Then zips the folder into
# BUILD-DIR/Orbenza-<version>-win64.zip and builds BUILD-DIR/Orbenza-<version>-setup.exe from it with
# windows/orbenza.nsi, and, for the installer test to upgrade from, an uncompressed installer of the same
# files under an older version number (ORBENZA_OLDER_VERSION of the build) in BUILD-DIR/tests/wine/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(realpath "$1")
qt=$2
IFS=: read -r -a search_dirs <<<"$qt/bin:$3"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=Orbenza-$version-win64
stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage"

objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip

# The plugins, each in the folder below the program where Qt looks for its kind.
plugins=(platforms/qwindows.dll imageformats/qico.dll styles/qwindowsvistastyle.dll)
cp "$build/ui/orbenza.exe" "$stage/"
for plugin in "${plugins[@]}"; do
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin" "$stage/$plugin"
done

# The DLLs: whatever an import table names and one of the search folders holds, and what those import in
# turn. A name found in none of them is Windows' own (KERNEL32.dll, USER32.dll, api-ms-win-*).
find_dll() {
    local dir found
    for dir in "${search_dirs[@]}"; do
        found=$(find "$dir" -maxdepth 1 -type f -iname "$1" -print -quit 2>/dev/null)
        [ -n "$found" ] && { echo "$found"; return 0; }
    done
    return 1
}
queue=("$stage/orbenza.exe")
for plugin in "${plugins[@]}"; do queue+=("$stage/$plugin"); done
declare -A shipped=()
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        key=${dll,,}
        [ -n "${shipped[$key]:-}" ] && continue
        if path=$(find_dll "$dll"); then
            shipped[$key]=1
            cp "$path" "$stage/$(basename "$path")"
            queue+=("$stage/$(basename "$path")")
        else
            shipped[$key]=system
        fi
    done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
done
find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec "$strip" --strip-unneeded {} +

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

zip_file=$build/$name.zip
rm -f "$zip_file"
(cd "$build/package" && zip -q -r -9 "$zip_file" "$name")

# The installer's file lists, from the staged folder: File lines folder by folder, and Delete lines for
# the same files with RMDir for their folders, deepest first.
files_nsh=$build/package/files.nsh
remove_nsh=$build/package/remove.nsh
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
make_setup() {
    mkdir -p "$(dirname "$2")"
    makensis -V2 -NOCD \
        -DVERSION="$1" -DFILES="$files_nsh" -DREMOVE="$remove_nsh" -DOUTFILE="$2" -DSIZE_KB="$size_kb" \
        "${@:3}" "$here/orbenza.nsi"
}
setup=$build/Orbenza-$version-setup.exe
make_setup "$version" "$setup"
# The installer test upgrades from the same files under an older version number.
older=$(sed -n 's/^ORBENZA_OLDER_VERSION:STRING=//p' "$build/CMakeCache.txt")
if [ -n "$older" ]; then
    [ "$(printf '%s\n' "$older" "$version" | sort -V | head -n 1)" = "$older" ] && [ "$older" != "$version" ] ||
        { echo "package.sh: the older test version $older is not below $version" >&2; exit 1; }
    make_setup "$older" "$build/tests/wine/Orbenza-$older-setup.exe" -DUNCOMPRESSED
fi

echo "package.sh: $(du -h "$zip_file" | cut -f1) $zip_file"
echo "package.sh: $(du -h "$setup" | cut -f1) $setup"
