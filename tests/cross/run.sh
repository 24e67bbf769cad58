#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/cross/run.sh: the game cross-built for s390x (big-endian) and armhf (char unsigned, 32 bits) and its tests run under qemu-user, in a Debian system of this machine's own release made in a cache folder.
#
#   bash tests/cross/run.sh                 s390x and armhf
#   bash tests/cross/run.sh s390x           the architectures named (s390x, armhf, arm64)
#
# The system is made once by debootstrap from the archive apt already uses (the machine's own Debian
# sources; nothing else is fetched), the foreign architectures added to its dpkg (never to this machine's),
# and given Debian's cross compilers, qemu-user-static, and Qt and GoogleTest of each architecture by
# multiarch (qt6-base-dev:s390x, libgtest-dev:s390x, ...; moc and rcc are the build machine's). It lives in
# the cache folder (ORBENZA_CACHE, default ~/.cache/orbenza) as cross-<key>, where the key is a hash of the
# package sources, the architectures and the recipe below, so that a change to any of them makes a new one;
# it is made in a tmp- folder and renamed into place only when complete, and replaces the older one then.
#
# Each run copies the files git tracks or would track into build-cross/src and builds there, inside the
# system, one build folder per architecture, with cmake/linux-cross.cmake: the game and every test that
# needs no display (ORBENZA_BUILD_DISPLAY_TESTS=OFF). CTest runs each test program under
# qemu-<cpu>-static -L / (the system holds every architecture's loader and libraries side by side, so /
# is the sysroot): the rules, the score table and its committed file, the score file's faults, the soak,
# the pictures and the windows' Qt Test suites on Qt's offscreen platform. The tests on a display (Xvfb,
# window managers, Wayland) and those that start the program themselves are the native build's: they run
# the program through scripts and X tools of the build machine, which cannot start a foreign program
# without binfmt.
# The system is mounted read-only; the copy, a fresh home folder and memory file systems for /tmp, /var/tmp
# and /dev/shm are its only writable places. Every mount is made in a mount and process namespace of the
# run's own, so the mounts and any process left over vanish with it, however the run ends. ORBENZA_JOBS
# limits the build and CTest to N jobs.
#
# Needs root and a Debian machine whose package sources name its release; elsewhere it prints one SKIP line
# and succeeds.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
self=$here/$(basename "${BASH_SOURCE[0]}")

say() { printf 'cross: %s\n' "$*" >&2; }
source "$here/../debian_system.sh"

# The architectures: Debian's name, the GNU triplet of its cross compiler.
declare -A TRIPLET=([s390x]=s390x-linux-gnu [armhf]=arm-linux-gnueabihf [arm64]=aarch64-linux-gnu)
ORBENZA_CROSS_ARCHES=(s390x armhf)

# The system's packages: the build tools and qemu for the build machine, the cross compilers, and each
# architecture's Qt and GoogleTest. No display server or font: the windows' tests run offscreen.
cross_packages() {
    local a
    printf '%s\n' cmake ninja-build qemu-user-static qt6-base-dev-tools
    for a in "${ORBENZA_CROSS_ARCHES[@]}"; do
        printf '%s\n' "g++-${TRIPLET[$a]}" "qt6-base-dev:$a" "libgtest-dev:$a"
    done
}

# chroot_env: the environment of the commands run inside, the host's left out.
chroot_env() {
    printf '%s\n' env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" DEBIAN_FRONTEND=noninteractive
}

# inside_make SYSTEM RELEASE MIRROR SOURCES_DIR ARCH...: the making of the system, in the private namespace:
# debootstrap, the package sources, the foreign architectures and the packages.
inside_make() {
    local sys=$1 release=$2 mirror=$3 sources=$4 a
    ORBENZA_CROSS_ARCHES=("${@:5}")
    # A global: the trap runs after the function has returned.
    inside_dir=$sys
    trap 'unmount_below "$inside_dir"' EXIT
    debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
        "$release" "$sys" "$mirror" >"$sys.log" 2>&1 || { tail -n 30 "$sys.log" >&2; exit 1; }
    unmount_below "$sys"
    rm -f "$sys/etc/apt/sources.list"
    cp "$sources"/* "$sys/etc/apt/sources.list.d/"
    cp /etc/resolv.conf "$sys/etc/resolv.conf"
    printf '#!/bin/sh\nexit 101\n' >"$sys/usr/sbin/policy-rc.d"
    chmod 755 "$sys/usr/sbin/policy-rc.d"
    mkdir -p "$sys/src"
    for a in "${ORBENZA_CROSS_ARCHES[@]}"; do
        chroot "$sys" dpkg --add-architecture "$a"
    done
    mount_api "$sys"
    local env
    mapfile -t env < <(chroot_env)
    chroot "$sys" "${env[@]}" /bin/bash -c '
        set -euo pipefail
        apt-get update -qq
        apt-get -y -qq -o Dpkg::Use-Pty=0 dist-upgrade
        apt-get -y -qq -o Dpkg::Use-Pty=0 install --no-install-recommends "$@"
        apt-get clean
        rm -rf /var/lib/apt/lists/*' bash $(cross_packages) >>"$sys.log" 2>&1 ||
        { tail -n 30 "$sys.log" >&2; exit 1; }
}

# inside_run SYSTEM RUN_DIR JOBS ARCH...: one run, in the private namespace, on the system mounted read-only.
inside_run() {
    local sys=$1 run=$2 jobs=$3 mnt=$2/system
    shift 3
    inside_dir=$mnt
    trap 'unmount_below "$inside_dir"' EXIT
    mkdir -p "$mnt"
    mount --bind "$sys" "$mnt"
    mount -o remount,bind,ro "$mnt"
    mount_api "$mnt"
    mount --bind "$run/src" "$mnt/src"
    mount --bind "$run/home" "$mnt/root"
    local env a status=0
    mapfile -t env < <(chroot_env)
    for a in "$@"; do
        local triplet=${TRIPLET[$a]}
        local cpu=${triplet%%-*}
        chroot "$mnt" "${env[@]}" ORBENZA_JOBS="$jobs" ARCH="$a" TRIPLET="$triplet" CPU="$cpu" /bin/bash -c '
            set -euo pipefail
            cd /src
            echo "cross: $ARCH: $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f="\${Version}" "qt6-base-dev:$ARCH"), $($TRIPLET-g++ --version | head -n 1), $({ qemu-$CPU-static --version || qemu-$CPU --version; } 2>/dev/null | head -n 1)"
            cmake -S . -B "build-$ARCH" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DORBENZA_CROSS_TRIPLET="$TRIPLET" \
                -DORBENZA_BUILD_DISPLAY_TESTS=OFF >"build-$ARCH.configure.log" || { cat "build-$ARCH.configure.log"; exit 1; }
            cmake --build "build-$ARCH" -j "$ORBENZA_JOBS" >"build-$ARCH.build.log" || { cat "build-$ARCH.build.log"; exit 1; }
            cd "build-$ARCH"
            ctest -j "$ORBENZA_JOBS" --output-on-failure' || status=1
    done
    exit "$status"
}

case ${1:-} in
    --inside-make) shift; inside_make "$@"; exit ;;
    --inside-run) shift; inside_run "$@"; exit ;;
esac

arches=()
for a in "$@"; do
    [ -n "${TRIPLET[$a]:-}" ] || { echo "usage: run.sh [s390x|armhf|arm64]..." >&2; exit 2; }
    arches+=("$a")
done
[ ${#arches[@]} -gt 0 ] || arches=("${ORBENZA_CROSS_ARCHES[@]}")
# The system holds every architecture asked for; the default ones always.
for a in "${arches[@]}"; do
    [[ " ${ORBENZA_CROSS_ARCHES[*]} " == *" $a "* ]] || ORBENZA_CROSS_ARCHES+=("$a")
done

# Inside the Debian 13 leg: the architectures are the point here, not the release, and the Debian 12
# machine's own command has built and run them already.
if [ -n "${ORBENZA_DEBIAN13_LEG:-}" ]; then
    echo "SKIP: the cross-architecture leg in the Debian 13 leg: the Debian 12 machine's test command runs it"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the cross-architecture leg (tests/cross/run.sh) needs root for debootstrap, chroot and mounts"
    exit 0
fi
release=$(. /etc/os-release 2>/dev/null && echo "${ID:-}:${VERSION_CODENAME:-}")
case $release in
    debian:?*) release=${release#debian:} ;;
    *)
        echo "SKIP: the cross-architecture leg needs a Debian machine (this one is '${release:-unknown}')"
        exit 0 ;;
esac

# The machine's Debian sources of its own release, with its updates suite, and debootstrap's mirror. Any
# restriction to architectures is left out, as it would keep the foreign ones out. So is RELEASE-security: a
# package that every architecture shares (libc6, Multi-Arch: same) must be of one version in all of them, and
# the security archive this machine reaches serves armhf but no s390x, so its newer libc6 for amd64 would
# leave libc6:s390x uninstallable.
sources=$(mktemp -d)
trap 'rm -rf "$sources"' EXIT
write_sources "$release" "$release" "$sources" updates
mirror=$(archive_of "$release" "$sources")
if [ -z "$mirror" ]; then
    echo "SKIP: the cross-architecture leg: no package source of this machine names its release '$release'"
    exit 0
fi

source "$root/setup.sh"
orbenza_install_missing debootstrap

jobs=${ORBENZA_JOBS:-$(nproc)}
cache=${ORBENZA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbenza}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

key=$( { echo "$release ${ORBENZA_CROSS_ARCHES[*]}"; cat "$sources"/*; declare -f inside_make mount_api chroot_env cross_packages; } |
    sha256sum | cut -c1-12)
system=$cache/cross-$key

# One run at a time per cache: the system is shared, and so is build-cross/.
exec 9>"$cache/cross.lock"
flock 9

if [ ! -f "$system/.complete" ]; then
    for old in "$cache"/tmp-cross-*; do [ ! -e "$old" ] || remove_unmounted "$old"; done
    work=$cache/tmp-cross-$key-$$
    mkdir -p "$work"
    say "making the $release system for ${ORBENZA_CROSS_ARCHES[*]} from $mirror into $system"
    start=$(date +%s)
    unshare --mount --propagation private --pid --fork --kill-child "$BASH" "$self" --inside-make "$work/root" \
        "$release" "$mirror" "$sources" "${ORBENZA_CROSS_ARCHES[@]}"
    mv "$work/root.log" "$work/root/var/log/orbenza-make.log"
    : >"$work/root/.complete"
    mv "$work/root" "$system"
    remove_unmounted "$work"
    for old in "$cache"/cross-*; do
        [ "$old" = "$system" ] || [ ! -d "$old" ] || remove_unmounted "$old"
    done
    say "system made in $(($(date +%s) - start)) s"
fi

run=$root/build-cross
remove_unmounted "$run"
mkdir -p "$run/src" "$run/home"
bash "$root/packaging/copy_sources.sh" "$root" "$run/src"

start=$(date +%s)
unshare --mount --propagation private --pid --fork --kill-child "$BASH" "$self" --inside-run "$system" "$run" "$jobs" \
    "${arches[@]}"
say "${arches[*]}: built and tested under qemu-user in $(($(date +%s) - start)) s"
