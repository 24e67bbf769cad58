#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# setup.sh: installs the Debian packages (Debian 12 or 13) the game needs to build, run and test, and configures the build.
# Sourced by run.sh, test.sh, packaging/deb.sh, packaging/release.sh and windows/build.sh; safe to run again (it installs only what is missing).
set -euo pipefail

ORBENZA_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev
    fonts-liberation
    xvfb xauth xdotool imagemagick x11-utils
    xfwm4 mutter wmctrl dbus-daemon
    sway wtype grim qt6-wayland libwayland-dev libwayland-bin
    desktop-file-utils appstream
    clang libclang-rt-dev
    clang-tidy clazy cppcheck clang-format
    build-essential debhelper dpkg-dev lintian
    # git for the release and the clone of the reproducibility test; gpg to sign a release's checksums
    git gpg gpg-agent gpgv
    # The KDE Plasma leg's fake-input client, built with the rest: KWin's protocol XML and libxkbcommon's
    # headers, there when the build is configured (test.sh installs the desktop packages after the build).
    plasma-wayland-protocols libxkbcommon-dev
)

# The desktop end-to-end legs (tests/desktop): test.sh installs these before CTest; run.sh does not, since a
# player running the game needs none of them.
ORBENZA_DESKTOP_PACKAGES=(
    # The one scenario every desktop leg runs: Debian's python3 and its imaging library.
    python3 python3-pil
    # GNOME (orbenza_desktop_gnome): the shell, Xwayland, which it starts for X11 programs, and GNOME's
    # portal, through which Qt 6.8's Adwaita frame learns which buttons to draw; gsettings and gdbus.
    gnome-shell xwayland xdg-desktop-portal-gnome libglib2.0-bin dbus-daemon
    # KDE Plasma (orbenza_desktop_kde): KWin on Wayland with Xwayland and the Breeze frame every Plasma has
    # (without it KWin draws no frame at all), none of KWin's recommendations (the whole Plasma desktop);
    # python3-dbus for KWin's D-Bus services, Xvfb for KWin 6, which runs on it here.
    kwin-wayland kwin-style-breeze python3-dbus xvfb
)

# The Windows build (windows/build.sh installs these when it runs): the MinGW-w64 cross compiler, Wine to run
# the result, NSIS for the installer, zip and advancecomp (advzip) for the zip, dpkg-dev, whose dpkg-source
# unpacks Qt's source package, googletest, the source of GoogleTest that is cross-built for the tests, and
# locales, for the locales the Wine tests run in (ORBENZA_WINE_LOCALES); osslsigncode, which signs the programs
# (windows/sign.sh) and checks and removes signatures (packaging/verify-release.sh), with OpenSSL's PKCS#11
# engine for a key on a token; openssl, which makes the signing test's throwaway certificates and answers its
# time-stamp requests, and SoftHSM, the token in software that the test signs with.
ORBENZA_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix
    wine wine64
    nsis zip unzip advancecomp
    osslsigncode libengine-pkcs11-openssl openssl softhsm2
    dpkg-dev
    googletest
    locales
)
# Debian's own checkers, which the package test runs (tests/install/deb_package_test.sh installs them): blhc
# over the build log, licensecheck against debian/copyright; reprotest with what its variations use
# (tests/reprotest.sh): faketime for another date, disorderfs for another order of the files, locales-all
# for another locale, sudo for another user, diffoscope to show a difference.
ORBENZA_PACKAGE_TEST_PACKAGES=(
    blhc licensecheck
    reprotest faketime disorderfs locales-all sudo diffoscope-minimal
)
# Wine takes the system locale, and with it the ANSI code page and the encoding of file names, from LC_ALL;
# a locale the machine lacks garbles every name outside ASCII.
ORBENZA_WINE_LOCALES=(en_US.UTF-8 ru_RU.UTF-8)

# orbenza_install_missing [PACKAGE...]: installs those of the packages (by default ORBENZA_PACKAGES) that are
# not installed yet.
orbenza_install_missing() {
    local wanted=("$@")
    [ $# -gt 0 ] || wanted=("${ORBENZA_PACKAGES[@]}")
    local missing=()
    local p
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    # Another apt or dpkg at work (a second build, the package test) is waited for rather than failed on.
    local lock=(-o DPkg::Lock::Timeout=900)
    "${sudo[@]}" apt-get "${lock[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# orbenza_generate_locales LOCALE...: generates those of the locales (say en_US.UTF-8) that the machine lacks.
orbenza_generate_locales() {
    local missing=() l have
    have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
    for l in "$@"; do
        # locale -a spells en_US.UTF-8 as en_US.utf8.
        grep -qxF "$(tr 'A-Z' 'a-z' <<<"${l/UTF-8/utf8}")" <<<"$have" || missing+=("$l")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Generating locales: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    for l in "${missing[@]}"; do
        grep -qxF "$l UTF-8" /etc/locale.gen 2>/dev/null ||
            echo "$l UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${sudo[@]}" locale-gen >/dev/null
}

# orbenza_build [CMAKE_OPTION...]: configures and builds build/ from the linux preset (CMakePresets.json
# holds the options of every build); CMake reads the presets from the folder it starts in.
orbenza_build() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    (cd "$root" && cmake --preset linux "$@" && cmake --build --preset linux -j "$(nproc)")
}

orbenza_install_missing
