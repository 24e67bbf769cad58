#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# format_check.sh: checks that every C++ source of the repository is laid out as .clang-format says; it prints each place clang-format would change and fails.
#
#   bash tests/format_check.sh
#
# The sources are the .cpp and .h files git tracks (outside a checkout: every one but those of the build*/
# folders). Installs nothing: setup.sh installs clang-format. To lay the sources out, from the repository
# folder:
#
#   git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
#
# clang-format's layout differs between its major versions for the same options, so the check runs with the
# versions .clang-format is known to give one layout with: 14 (Debian 12's) and 19 (Debian 13's); with any
# other it prints a SKIP line. Where the two read a declaration differently and no option brings them
# together ("struct stat st {}" is a braced list to 19 and a class body to 14; 19 puts a pointer to member's
# "::*" with its type, "Game::* run", 14 with its name), the source says it in a form both read alike
# ("struct stat st = {}", a type alias for the pointer to member).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
wanted=(14 19)
if ! command -v clang-format >/dev/null; then
    echo "format_check.sh: clang-format is not installed (bash setup.sh installs it)" >&2
    exit 2
fi
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9][0-9.]*\).*/\1/p')
if ! printf '%s\n' "${wanted[@]}" | grep -qxF "${version%%.*}"; then
    echo "SKIP: format check: clang-format $version here; .clang-format is checked with clang-format $(IFS=/; echo "${wanted[*]}")"
    exit 0
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
    mapfile -d '' files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
        sed -z 's|^\./||' | LC_ALL=C sort -z)
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "format_check.sh: no C++ sources found in $root" >&2
    exit 2
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
clang-format --style=file --dry-run --Werror "${files[@]}" > "$out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    cat "$out"
    bad=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error:' "$out" | cut -d: -f1 | sort -u | wc -l)
    echo "FAIL: format check: $bad of ${#files[@]} file(s) are not laid out as .clang-format says;" \
        "git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i lays them out" >&2
    exit 1
fi
echo "format check: ${#files[@]} files as .clang-format says (clang-format $version)"
