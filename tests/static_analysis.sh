#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# static_analysis.sh: clang-tidy, clazy and cppcheck over the game's own sources; it prints every finding and fails on any.
#
#   bash tests/static_analysis.sh [BUILD_DIR]      (default: build/ in the repository)
#
# The sources are the game's own: the rules (game/), the score table (scores/), the windows (ui/) and the
# picture tools (tools/). The tests and benchmarks are left out: GoogleTest's and Google Benchmark's macros
# give the tools dozens of findings that say nothing about the game.
#   clang-tidy  the checks of .clang-tidy, over every source of the four folders and their headers;
#   clazy       Qt's own checks, levels 0 to 2, over the Qt code (scores/, ui/, tools/);
#   cppcheck    warning, style, performance and portability, over the four folders and every #ifdef
#               branch (the Windows code included), from the sources alone.
# clang-tidy and clazy read the compile database of the Linux build, BUILD_DIR/compile_commands.json
# (cmake --preset linux writes it); the file names they print are made relative to the repository, so the
# output is the same in any folder. Installs nothing: setup.sh installs the three tools. Each file is
# analysed in a process of its own, ORBENZA_JOBS at a time (default: all cores). A wrong finding is
# suppressed at its line with the reason beside it: NOLINT(check) for clang-tidy, clazy:exclude=check for
# clazy, cppcheck-suppress check for cppcheck.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "static_analysis.sh: $build/compile_commands.json is missing: build first (cmake --preset linux)" >&2
    exit 2
fi
build=$(cd "$build" && pwd)
for tool in clang-tidy clazy-standalone cppcheck; do
    if ! command -v "$tool" >/dev/null; then
        echo "static_analysis.sh: $tool is not installed (bash setup.sh installs it)" >&2
        exit 2
    fi
done
jobs=${ORBENZA_JOBS:-$(nproc)}
cd "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clang-tidy" "$work/clazy" "$work/cppcheck"

# analyse TOOL FILE: one tool over one file, its output kept apart in $work/TOOL/. A tool that cannot parse
# a file exits non-zero, and that fails the step as a finding does.
analyse() {
    local tool=$1 file=$2 out
    out=$work/$tool/$(printf '%s' "$file" | tr / _).txt
    case $tool in
        clang-tidy) clang-tidy -p "$build" --quiet "$file" ;;
        # The forms uic writes are Qt's code, not ours.
        clazy) clazy-standalone -p "$build" -checks=level0,level1,level2 -ignore-dirs='.*_autogen.*' "$file" ;;
        # All of its files at once, on one core: it takes a second or two.
        cppcheck)
            local all
            mapfile -d '' all < <(sources game scores ui tools)
            cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ --library=qt \
                --inline-suppr --quiet -I game -I scores -I ui -I tools \
                --template='{file}:{line}:{column}: {severity}: {message} [{id}]' "${all[@]}" ;;
    esac > "$out" 2>&1 || echo "exit status $?" >> "$out"
}
# sources FOLDER...: the C++ sources, sorted, so that the findings come in the same order on every run.
sources() { find "$@" -name '*.cpp' -print0 | LC_ALL=C sort -z; }
export -f analyse sources
export build work

echo "clang-tidy $(clang-tidy --version | sed -n 's/.*version \([0-9.]*\).*/\1/p' | head -n 1)," \
    "clazy $(clazy-standalone --version | sed -n 's/.*clazy version \([0-9.]*\).*/\1/p' | head -n 1)," \
    "$(cppcheck --version)"
# One pool for every run: clang-tidy's files the largest first, since the longest runs decide the time.
{
    find game scores ui tools -name '*.cpp' -printf '%s %p\0' | LC_ALL=C sort -z -k1,1nr -k2 | cut -z -d' ' -f2- |
        while IFS= read -r -d '' f; do printf 'clang-tidy\0%s\0' "$f"; done
    sources scores ui tools | while IFS= read -r -d '' f; do printf 'clazy\0%s\0' "$f"; done
    printf 'cppcheck\0all\0'
} | xargs -0 -n 2 -P "$jobs" bash -c 'analyse "$@"' _

# Every tool's output in the files' order, the repository's own path taken out of it.
findings=0
for tool in clang-tidy clazy cppcheck; do
    out=$work/$tool.all
    find "$work/$tool" -name '*.txt' -print0 | LC_ALL=C sort -z | xargs -0 cat > "$out"
    sed -i -E "/^[0-9]+ warnings? generated\.$/d; s|$(printf '%s/' "$root" | sed 's/[][\\.*^$|]/\\&/g')||g" "$out"
    # A finding in a header comes once for every source that includes it; it counts once.
    count=$({ grep -E '(: (warning|error|style|performance|portability): |^exit status )' "$out" || true; } |
        sort -u | grep -c . || true)
    if [ "$count" -ne 0 ]; then
        cat "$out"
        echo "-- $tool: $count finding(s)"
    fi
    findings=$((findings + count))
done

if [ "$findings" -ne 0 ]; then
    echo "FAIL: static analysis: $findings finding(s) above; mend each, or suppress a wrong one at its line with the reason" >&2
    exit 1
fi
echo "static analysis: no findings"
