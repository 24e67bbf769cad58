#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# copyright_test.sh: licensecheck (Debian's licence scanner) and debian/copyright agree on every file.
#
#   bash tests/copyright_test.sh [ROOT]
#
# For each of the repository's files (those git tracks or would track; outside git every file but build*/
# folders) the stanza of debian/copyright that covers it is the last whose Files: patterns match, as the
# copyright format says. Where licensecheck finds a licence in the file, it must be that stanza's; where it
# finds none, the file must be named by a stanza of its own, not left to "Files: *", which is kept for files
# that say their licence (an SPDX-License-Identifier line). And every pattern must match some file.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
command -v licensecheck >/dev/null || { echo "copyright_test.sh: licensecheck is not installed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-copyright.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/tree"
bash "$root/packaging/copy_sources.sh" "$root" "$work/tree"
(cd "$work/tree" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$work/files"

# The stanzas, one line per pattern: stanza number, licence, pattern.
awk 'BEGIN { RS = ""; FS = "\n" }
     {
        files = ""; licence = ""; infiles = 0
        for (i = 1; i <= NF; i++) {
            if ($i ~ /^Files:/) { files = substr($i, 7); infiles = 1; continue }
            if (infiles && $i ~ /^[ \t]/) { files = files " " $i; continue }
            infiles = 0
            if ($i ~ /^License:/) { licence = substr($i, 9); gsub(/^[ \t]+|[ \t]+$/, "", licence) }
        }
        if (files == "") next
        stanza++
        n = split(files, p, /[ \t]+/)
        for (j = 1; j <= n; j++) if (p[j] != "") print stanza "\t" licence "\t" p[j]
     }' "$root/debian/copyright" >"$work/patterns"
[ -s "$work/patterns" ] || { echo "FAIL: debian/copyright has no Files: stanza"; exit 1; }

# licensecheck's verdict on each file, in Debian's short names (Expat for MIT): "FILE<TAB>LICENCE".
(cd "$work/tree" && tr '\n' '\0' <"$work/files" |
    xargs -0 licensecheck --machine --shortname-scheme=debian,spdx --check='.*' --ignore='^$' --) >"$work/found"

fail=0
declare -A used
while IFS=$'\t' read -r file found; do
    # The copyright file holds the text of every licence it names.
    [ "$file" != debian/copyright ] || continue
    stanza= licence=
    while IFS=$'\t' read -r s l pattern; do
        # The format's wildcards: * any text, slashes included, and ? one character.
        # shellcheck disable=SC2053
        if [[ $file == $pattern ]]; then stanza=$s licence=$l; used[$pattern]=1; fi
    done <"$work/patterns"
    if [ -z "$stanza" ]; then
        echo "FAIL: $file: no stanza of debian/copyright covers it"
        fail=1
    elif [ "$found" = UNKNOWN ]; then
        if [ "$stanza" = 1 ]; then
            echo "FAIL: $file says no licence that licensecheck knows, and only 'Files: *' covers it: add an SPDX-License-Identifier line, or name it in a stanza of its own"
            fail=1
        fi
    elif [ "$found" != "$licence" ]; then
        echo "FAIL: $file: licensecheck finds $found, debian/copyright says $licence"
        fail=1
    fi
done <"$work/found"
while IFS=$'\t' read -r s l pattern; do
    [ -n "${used[$pattern]:-}" ] || { echo "FAIL: debian/copyright's pattern $pattern matches no file"; fail=1; }
done <"$work/patterns"
[ "$(wc -l <"$work/found")" -eq "$(wc -l <"$work/files")" ] ||
    { echo "FAIL: licensecheck judged $(wc -l <"$work/found") of the $(wc -l <"$work/files") files"; fail=1; }
[ "$fail" -eq 0 ] || exit 1
echo "PASS: licensecheck and debian/copyright agree on all $(wc -l <"$work/files") files ($(awk -F'\t' '$2 != "UNKNOWN"' "$work/found" | wc -l) with a licence line)"
