# SPDX-License-Identifier: MIT
# Cross-compiling for another Debian architecture with Debian's cross compiler, against that architecture's
# packages installed beside the build machine's by multiarch (qt6-base-dev:s390x, libgtest-dev:s390x, ...).
# tests/cross/run.sh uses it inside a Debian system of its own; ORBENZA_CROSS_TRIPLET names the architecture
# by its GNU triplet (s390x-linux-gnu, arm-linux-gnueabihf, aarch64-linux-gnu).
#
# The programs run under qemu-user, started directly (no binfmt): qemu-<cpu>-static -L SYSROOT, where SYSROOT
# (ORBENZA_CROSS_SYSROOT, default /) holds the architecture's dynamic loader and libraries. Qt's moc and rcc
# are the build machine's own, which Debian's qt6-base-dev of every architecture names by one path.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT ORBENZA_CROSS_TRIPLET)
    message(FATAL_ERROR "Set ORBENZA_CROSS_TRIPLET to the GNU triplet of the architecture (say s390x-linux-gnu)")
endif()
# Passed on to the try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORBENZA_CROSS_TRIPLET ORBENZA_CROSS_SYSROOT)

string(REGEX MATCH "^[^-]+" ORBENZA_CROSS_CPU "${ORBENZA_CROSS_TRIPLET}")
if(ORBENZA_CROSS_CPU STREQUAL "arm")
    set(CMAKE_SYSTEM_PROCESSOR armv7l)
    set(ORBENZA_QEMU_CPU arm)
else()
    set(CMAKE_SYSTEM_PROCESSOR ${ORBENZA_CROSS_CPU})
    set(ORBENZA_QEMU_CPU ${ORBENZA_CROSS_CPU})
endif()

set(CMAKE_C_COMPILER ${ORBENZA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ORBENZA_CROSS_TRIPLET}-g++)
# Multiarch: the architecture's libraries and CMake packages are under /usr/lib/TRIPLET, which CMake searches
# once it knows the library architecture; the build machine's own are never taken.
set(CMAKE_LIBRARY_ARCHITECTURE ${ORBENZA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

if(NOT ORBENZA_CROSS_SYSROOT)
    set(ORBENZA_CROSS_SYSROOT /)
endif()
# Debian 12 names the static build qemu-<cpu>-static (qemu-user-static); from Debian 13 on qemu-user's own
# programs are static and plain qemu-<cpu> will do.
find_program(ORBENZA_QEMU NAMES qemu-${ORBENZA_QEMU_CPU}-static qemu-${ORBENZA_QEMU_CPU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORBENZA_QEMU} -L ${ORBENZA_CROSS_SYSROOT})
