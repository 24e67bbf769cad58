#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# hardening_test.sh: orbenza.exe carries the hardening Debian's build flags give the Linux package, in the
# game's code and in everything linked in with it (Qt, the libraries bundled with Qt): the stack protector
# and FORTIFY's checked copies, with libssp linked in static. Read from the program as built (with its
# symbols; the shipped one is the same code stripped of them).
#
#   hardening_test.sh ORBENZA.EXE OBJDUMP NM
set -euo pipefail
exe=$1 objdump=$2 nm=$3
fail() { echo "FAIL: $*"; exit 1; }

symbols=$("$nm" "$exe")
for symbol in __stack_chk_fail __stack_chk_guard; do
    grep -qE " [TtBbDd] $symbol\$" <<<"$symbols" || fail "$symbol is not linked into the program: no stack protector"
done
# The functions that check their stack guard before they return, and those that call FORTIFY's checked
# copies; by name, so that the game's, Qt's and the bundled libraries' can be told apart.
calls=$("$objdump" -d --no-show-raw-insn "$exe" |
    awk '/^[0-9a-f]+ <.*>:$/ { fn = $2 } /call +[0-9a-f]+ <__stack_chk_fail>/ { print "ssp", fn } /call +[0-9a-f]+ <__[a-z0-9]+_chk>/ { print "fortify", fn }' |
    sort -u)
protected() { grep '^ssp ' <<<"$calls" | grep -cE "$1" || true; }
game=$(protected '<_ZN?K?7orbenza')
qt=$(protected '<_ZN?K?[0-9]+Q[A-Z]')
bundled=$(protected '<(_Z[A-Za-z0-9_]*)?(hb_|png_|pcre2_|inflate|deflate|FT_)')
fortified=$(grep -c '^fortify ' <<<"$calls" || true)
echo "stack protector: $game functions of the game, $qt of Qt, $bundled of the bundled libraries; FORTIFY: $fortified functions call checked copies"
[ "$game" -gt 0 ] || fail "no function of the game checks its stack guard"
[ "$qt" -gt 1000 ] || fail "only $qt functions of Qt check their stack guard: Qt was built without the stack protector"
[ "$bundled" -gt 0 ] || fail "no function of the libraries bundled with Qt checks its stack guard"
[ "$fortified" -gt 0 ] || fail "nothing calls FORTIFY's checked copies (__memcpy_chk and the rest): built without FORTIFY"
echo "PASS: the stack protector and FORTIFY in the game, Qt and its bundled libraries"
