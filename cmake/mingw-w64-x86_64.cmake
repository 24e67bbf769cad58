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
