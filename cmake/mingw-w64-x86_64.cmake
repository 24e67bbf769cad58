# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which std::thread needs).
# Used for Qt itself and for the game. Extra prefixes (the cross-built Qt, GoogleTest) come in through
# CMAKE_PREFIX_PATH; they become root paths too, so the host's own Qt and GoogleTest are never picked up.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORBENZA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORBENZA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORBENZA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORBENZA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORBENZA_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The hardening Debian's build flags give the Linux package, for Qt and the game alike: the stack protector
# (strong), FORTIFY at level 2 (its checks come from libssp, linked in static) and format strings that
# cannot be turned into writes. The runtime of the compiler (libgcc, libstdc++, winpthread, libssp) is linked
# static, so the program needs no DLL of its own, and the linker writes no time stamp into the PE header,
# so the same sources give the same bytes.
set(ORBENZA_MINGW_HARDENING "-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security")
#
# -fno-ipa-ra: Qt and the game are linked static into one program, and both hold copies of the same inline
# functions (std::mt19937's, say), compiled with other options (-Os in Qt, -O2 in the game). The linker keeps
# one copy, but GCC's interprocedural register allocation lets a caller rely on which registers its own copy
# leaves untouched; with the other copy it finds them changed. (Seen: QTemporaryDir crashing in
# QRandomGenerator as soon as a test also used std::mt19937.) Each call then keeps to the calling convention.
# (CMake reads this file more than once: set, never append.)
set(CMAKE_C_FLAGS_INIT "${ORBENZA_MINGW_HARDENING} -fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "${ORBENZA_MINGW_HARDENING} -fno-ipa-ra")
foreach(kind IN ITEMS EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -fstack-protector-strong -Wl,--no-insert-timestamp")
endforeach()
