#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# deb.sh: builds the Debian package from the repository's committed files into build-deb/ and runs lintian on it.
#
#   bash packaging/deb.sh [OUT_DIR]      (default: build-deb/ in the repository)
#
# OUT_DIR gets orbenza_<version>_<arch>.deb with its .changes and .buildinfo
# (and the debug symbols' package), the build's log orbenza_<version>_<arch>.build
# (for blhc), and src/, the copy the package was built from. The copy holds the files git tracks or would track (nothing that
# .gitignore names), as they are in the working tree, so that no build folder
# or other leftover gets into the package; outside a git checkout it is the
# whole folder without build*/ folders. The build
# dependencies come from setup.sh, which it runs first; an error or warning of lintian fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/setup.sh"
out=${1:-$root/build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# What OUT_DIR holds is this script's to replace, so it must be empty or an
# earlier output of this script, which the marker file tells.
marker=$out/.orbenza-deb-output
if [ ! -e "$marker" ] && [ -n "$(ls -A "$out")" ]; then
    echo "deb.sh: $out is neither empty nor an earlier output of deb.sh; give a folder of its own" >&2
    exit 2
fi
: > "$marker"

src=$out/src
rm -rf "$src"
rm -f "$out"/orbenza_* "$out"/orbenza-dbgsym_*
mkdir -p "$src"
bash "$root/packaging/copy_sources.sh" "$root" "$src"
# The release's date, which the Windows packages carry too; dpkg-buildpackage would take the same from the
# changelog itself.
source "$root/packaging/source_date.sh"
orbenza_export_source_date "$src"

# A parallel build unless DEB_BUILD_OPTIONS asks for another.
jobs=(-j"$(nproc)")
case " ${DEB_BUILD_OPTIONS:-} " in
    *" parallel="*) jobs=() ;;
esac

# The whole log is kept beside the package, as Debian's build daemons keep it, for blhc to read.
arch=$(dpkg --print-architecture)
log=$out/orbenza_$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)_$arch.build
(cd "$src" && dpkg-buildpackage -us -uc -b "${jobs[@]}") 2>&1 | tee "$log"

# dpkg-buildpackage writes its results beside the source folder.
changes=$(ls "$out"/orbenza_*.changes)
# Lintian reads the path it is given as Latin-1 and then finds none of the files the .changes lists when a
# folder's name has other letters ("Téléchargements"); given from its own folder, the name is plain ASCII.
(cd "$out" && lintian --display-info --fail-on error,warning "$(basename "$changes")")
echo "package: $(ls "$out"/orbenza_*.deb)"
