#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# copy_sources.sh: copies the repository's own files, and nothing a build left, into a folder.
#
#   bash packaging/copy_sources.sh ROOT DEST
#
# In a git checkout the files git tracks or would track (nothing that .gitignore names), as they are in
# the working tree; files deleted in the working tree but not yet in the index are left out. Outside a
# checkout the whole folder without build*/ folders and .git. Used by packaging/deb.sh and
# tests/debian13/run.sh, which build from such a copy.
set -euo pipefail
root=$1
dest=$2
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"
    done | tar --null --no-recursion -T - -cf -) | tar -xf - -C "$dest"
else
    (cd "$root" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$dest"
fi
