#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# install_tree_test.sh: checks the installed tree, validates its menu entry and AppStream file, and checks a staged (DESTDIR) install.
# Usage: install_tree_test.sh SOURCE_DIR PREFIX BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/helpers.sh"

src=$1
prefix=$2
build=$3
id=io.github.orbenza.Orbenza
pictures=(1 2 3 4 5 6 7 8 9 d1 d2 d3 d4 d5 d6 d7)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every file of the installation, and nothing else.
{
    echo bin/orbenza
    echo libexec/orbenza/orbenza
    for p in "${pictures[@]}"; do echo "share/games/orbenza/icons/$p.ico"; done
    echo "share/applications/$id.desktop"
    for n in 32 64 128 256; do echo "share/icons/hicolor/${n}x$n/apps/$id.png"; done
    echo "share/metainfo/$id.metainfo.xml"
    echo share/doc/orbenza/LICENSE
} | sort > "$tmp/expected"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) > "$tmp/installed"
diff -u "$tmp/expected" "$tmp/installed" || fail "the installed files differ from the list above"

# The launcher is a POSIX shell script; the game is a program.
[ -x "$prefix/bin/orbenza" ] || fail "bin/orbenza is not executable"
[ "$(head -n 1 "$prefix/bin/orbenza")" = "#!/bin/sh" ] || fail "bin/orbenza does not start with #!/bin/sh"
sh -n "$prefix/bin/orbenza" || fail "bin/orbenza is no valid shell script"
! grep -n '@[A-Z_]*@' "$prefix/bin/orbenza" || fail "bin/orbenza holds an unconfigured placeholder"
[ -x "$prefix/libexec/orbenza/orbenza" ] || fail "libexec/orbenza/orbenza is not executable"
[ "$(head -c 4 "$prefix/libexec/orbenza/orbenza" | od -An -c | tr -d ' ')" = '177ELF' ] ||
    fail "libexec/orbenza/orbenza is not an ELF program"

# The pictures, the app icon and the licence are the committed files.
for p in "${pictures[@]}"; do
    cmp -s "$src/icons/$p.ico" "$prefix/share/games/orbenza/icons/$p.ico" ||
        fail "the installed $p.ico is not icons/$p.ico"
done
for n in 32 64 128 256; do
    icon=$prefix/share/icons/hicolor/${n}x$n/apps/$id.png
    cmp -s "$src/ui/pictures/app_icon_$n.png" "$icon" || fail "the ${n}x$n app icon is not ui/pictures/app_icon_$n.png"
    [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${n}x$n" ] || fail "the ${n}x$n app icon is $(identify "$icon")"
done
cmp -s "$src/LICENSE" "$prefix/share/doc/orbenza/LICENSE" || fail "the installed licence is not LICENSE"

# The validators, with nothing to report.
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate reports: $out"
appstream_check validate "$metainfo" || fail "appstreamcli validate rejects the metainfo file"
appstream_check validate-tree "$prefix" || fail "appstreamcli validate-tree rejects the installed tree"

# The entry starts the installed launcher and names the installed icon.
[ "$(entry_value "$entry" Name)" = "Orbenza for Windows" ] || fail "Name=$(entry_value "$entry" Name)"
[ "$(entry_value "$entry" Type)" = Application ] || fail "Type=$(entry_value "$entry" Type)"
[ "$(entry_value "$entry" Terminal)" = false ] || fail "Terminal=$(entry_value "$entry" Terminal)"
[ "$(entry_value "$entry" Icon)" = "$id" ] || fail "Icon=$(entry_value "$entry" Icon)"
case ";$(entry_value "$entry" Categories)" in
    *";Game;"*) ;;
    *) fail "Categories=$(entry_value "$entry" Categories) lacks Game" ;;
esac
exec_command "$entry"
{ [ ${#EXEC_ARGV[@]} -eq 1 ] && [ "${EXEC_ARGV[0]}" = "$prefix/bin/orbenza" ]; } ||
    fail "Exec runs ${EXEC_ARGV[*]} (${#EXEC_ARGV[@]} words), not $prefix/bin/orbenza"

# The metainfo file speaks of the same game.
xml_text() { sed -n "s|^ *<$1[^>]*>\(.*\)</$1>.*|\1|p" "$metainfo" | head -n 1; }
[ "$(xml_text id)" = "$id" ] || fail "metainfo id $(xml_text id)"
[ "$(xml_text name)" = "Orbenza for Windows" ] || fail "metainfo name $(xml_text name)"
[ "$(xml_text launchable)" = "$id.desktop" ] || fail "metainfo launchable $(xml_text launchable)"
[ "$(xml_text project_license)" = MIT ] || fail "metainfo project_license $(xml_text project_license)"
[ "$(head -n 1 "$src/LICENSE")" = "MIT License" ] || fail "LICENSE is not the MIT licence the metainfo names"
grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo has no default screenshot"

# A staged install (as a package build does it) lands below DESTDIR, and its
# entry names the launcher where the package will put it.
stage_prefix=/opt/orbenza-staged-$$
DESTDIR=$tmp/stage install_into "$build" "$stage_prefix" > "$tmp/stage.log" ||
    fail "staged install: $(cat "$tmp/stage.log")"
[ ! -e "$stage_prefix" ] || fail "the staged install wrote to $stage_prefix itself"
(cd "$tmp/stage$stage_prefix" && find . ! -type d | sed 's|^\./||' | sort) > "$tmp/staged"
diff -u "$tmp/expected" "$tmp/staged" || fail "the staged files differ from the list above"
exec_command "$tmp/stage$stage_prefix/share/applications/$id.desktop"
{ [ ${#EXEC_ARGV[@]} -eq 1 ] && [ "${EXEC_ARGV[0]}" = "$stage_prefix/bin/orbenza" ]; } ||
    fail "the staged entry runs ${EXEC_ARGV[*]}"

echo "install tree: ok"
