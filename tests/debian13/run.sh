#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/debian13/run.sh: the Linux build, its CTest suite and the Debian package once more on Debian 13, in a Debian 13 system made in a cache folder from this Debian 12 machine's own package sources.
#
#   bash tests/debian13/run.sh              the Linux leg
#   bash tests/debian13/run.sh --windows    the Windows leg instead: windows/test.sh on Debian 13
#
# The system is made once by debootstrap from the archive apt already uses
# (the machine's sources with bookworm turned into trixie; nothing else is
# fetched), brought up to date, and given the packages of setup.sh by running
# setup.sh inside it. It lives in the cache folder (ORBENZA_CACHE, default
# ~/.cache/orbenza) as debian13-<key>, where the key is a hash of the package
# sources, setup.sh and the recipe below, so a change to any of them makes a
# new one; it is made in a tmp- folder and renamed into place only when
# complete, and replaces the older one then.
#
# Each run copies the files git tracks or would track into build-debian13/src
# and runs there, inside the system: set-up (which finds everything
# installed), the build into build/, every CTest test (the Xvfb tests
# included) and packaging/deb.sh with lintian. The system itself is mounted
# read-only; the copy, a fresh home folder (build-debian13/home) and memory
# file systems for /tmp, /var/tmp and /dev/shm are its only writable places.
# Every mount is made in a mount and process namespace of the run's own, so
# the mounts and any process left over vanish with it, whatever the way the
# run ends. ORBENZA_JOBS limits the build and CTest to N jobs.
#
# --windows runs windows/test.sh inside instead: Qt's base module of Debian 13
# (6.8) cross-built for MinGW-w64 by windows/qt.sh, the game, its packages
# and every Wine test. The Windows packages of setup.sh go into a layer of
# their own beside the system, debian13-<key>-windows-<key2>, made once the
# same way and laid over it read-only (overlayfs); the Qt and GoogleTest
# builds go to the machine's own cache folder, bound in at
# /var/cache/orbenza, where they live beside Debian 12's (their names hold
# the versions). Not part of the test command: the Qt build alone takes
# minutes on many cores and far longer on two.
#
# Needs root and a Debian 12 machine; on Debian 13 the whole test command
# runs natively, so there, and when not root, it prints one SKIP line and
# succeeds.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
self=$here/$(basename "${BASH_SOURCE[0]}")

say() { printf 'debian13: %s\n' "$*" >&2; }

# mount_api SYSTEM: /proc, /sys, a /dev of its own (the host's few character
# devices bound in, a private devpts) and memory file systems for /dev/shm,
# /tmp and /var/tmp, all under SYSTEM. Called inside the private namespace.
mount_api() {
    local sys=$1 d
    mount -t proc proc "$sys/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$sys/sys"
    mount -t tmpfs -o mode=755,nosuid tmpfs "$sys/dev"
    for d in null zero full random urandom tty; do
        : >"$sys/dev/$d"
        mount --bind "/dev/$d" "$sys/dev/$d"
    done
    mkdir "$sys/dev/pts" "$sys/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620,nosuid,noexec devpts "$sys/dev/pts"
    ln -s pts/ptmx "$sys/dev/ptmx"
    ln -s /proc/self/fd "$sys/dev/fd"
    ln -s /proc/self/fd/0 "$sys/dev/stdin"
    ln -s /proc/self/fd/1 "$sys/dev/stdout"
    ln -s /proc/self/fd/2 "$sys/dev/stderr"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$sys/dev/shm"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$sys/tmp"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$sys/var/tmp"
}

# mounts_below DIR: the mount points at or under DIR. Compared as strings, not as a pattern, and listed
# as they are (findmnt's raw output would write a blank or a letter outside ASCII as \x..), so that the
# repository may stand in any folder ("Mes jeux (copie)", "Téléchargements").
mounts_below() {
    findmnt -ln -o TARGET | DIR=$1 awk '$0 == ENVIRON["DIR"] || index($0, ENVIRON["DIR"] "/") == 1'
}

# unmount_below DIR: every mount at or under DIR, deepest first.
unmount_below() {
    local target
    [ -n "$1" ] && [ "$1" != / ] || return 0
    mounts_below "$1" | sort -r |
        while IFS= read -r target; do
            umount "$target" 2>/dev/null || umount -l "$target"
        done
}

# remove_unmounted DIR: rm -rf DIR, unless something is mounted at or below it.
remove_unmounted() {
    [ -e "$1" ] || return 0
    if [ -n "$(mounts_below "$1")" ]; then
        say "$1 still has mounts below it; left in place"
        return 1
    fi
    rm -rf "$1"
}

# chroot_env: the environment of the commands run inside, the host's left out.
chroot_env() {
    printf '%s\n' env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" DEBIAN_FRONTEND=noninteractive
    [ -z "${ORBENZA_XVFB_DISPLAY:-}" ] || printf '%s\n' "ORBENZA_XVFB_DISPLAY=$ORBENZA_XVFB_DISPLAY"
    [ -z "${DEB_BUILD_OPTIONS:-}" ] || printf '%s\n' "DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS"
}

# inside_make SYSTEM MIRROR SOURCES_DIR: the making of the system, in the private namespace: debootstrap,
# the package sources, an upgrade and setup.sh's packages.
inside_make() {
    local sys=$1 mirror=$2 sources=$3
    # A global: the trap runs after the function has returned.
    inside_dir=$sys
    trap 'unmount_below "$inside_dir"' EXIT
    debootstrap --variant=minbase --include=ca-certificates \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg trixie "$sys" "$mirror" >"$sys.log" 2>&1 ||
        { tail -n 30 "$sys.log" >&2; exit 1; }
    # debootstrap's own mounts are gone by now, or with the namespace.
    unmount_below "$sys"
    rm -f "$sys/etc/apt/sources.list"
    cp "$sources"/* "$sys/etc/apt/sources.list.d/"
    cp /etc/resolv.conf "$sys/etc/resolv.conf"
    # Packages do not start services inside.
    printf '#!/bin/sh\nexit 101\n' >"$sys/usr/sbin/policy-rc.d"
    chmod 755 "$sys/usr/sbin/policy-rc.d"
    mkdir -p "$sys/src"
    mount_api "$sys"
    local env
    mapfile -t env < <(chroot_env)
    cp "$root/setup.sh" "$sys/tmp/setup.sh"
    chroot "$sys" "${env[@]}" /bin/bash -c '
        set -euo pipefail
        apt-get update -qq
        apt-get -y -qq -o Dpkg::Use-Pty=0 dist-upgrade
        bash /tmp/setup.sh
        apt-get clean' >>"$sys.log" 2>&1 || { tail -n 30 "$sys.log" >&2; exit 1; }
}

# inside_make_windows SYSTEM LAYER_DIR: the Windows layer, in the private namespace: the system with an
# overlay whose upper folder catches setup.sh's Windows packages and Wine's locales.
inside_make_windows() {
    local sys=$1 layer=$2 mnt=$2.root
    inside_dir=$mnt
    trap 'unmount_below "$inside_dir"' EXIT
    mkdir -p "$layer/upper" "$layer/work" "$mnt"
    mount -t overlay overlay -o "lowerdir=$sys,upperdir=$layer/upper,workdir=$layer/work" "$mnt"
    mount_api "$mnt"
    local env
    mapfile -t env < <(chroot_env)
    cp "$root/setup.sh" "$mnt/tmp/setup.sh"
    chroot "$mnt" "${env[@]}" /bin/bash -c '
        set -euo pipefail
        source /tmp/setup.sh
        apt-get update -qq
        orbenza_install_missing "${ORBENZA_WINDOWS_PACKAGES[@]}"
        orbenza_generate_locales "${ORBENZA_WINE_LOCALES[@]}"
        mkdir -p /var/cache/orbenza
        apt-get clean' >>"$layer.log" 2>&1 || { tail -n 30 "$layer.log" >&2; exit 1; }
}

# inside_run SYSTEM RUN_DIR JOBS LEG [LAYER CACHE]: one run, in the private namespace, on the system mounted read-only.
inside_run() {
    local sys=$1 run=$2 jobs=$3 leg=$4 mnt=$2/system
    inside_dir=$mnt
    trap 'unmount_below "$inside_dir"' EXIT
    mkdir -p "$mnt"
    if [ "$leg" = windows ]; then
        # Read-only: an overlay of lower folders alone has nowhere to write.
        mount -t overlay overlay -o "lowerdir=$5/upper:$sys" "$mnt"
    else
        mount --bind "$sys" "$mnt"
        mount -o remount,bind,ro "$mnt"
    fi
    mount_api "$mnt"
    mount --bind "$run/src" "$mnt/src"
    mount --bind "$run/home" "$mnt/root"
    local env
    mapfile -t env < <(chroot_env)
    local about='echo "debian13: $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f="\${Version}" qt6-base-dev), $(g++ --version | head -n 1)"'
    if [ "$leg" = windows ]; then
        mount --bind "$6" "$mnt/var/cache/orbenza"
        chroot "$mnt" "${env[@]}" ORBENZA_JOBS="$jobs" ORBENZA_CACHE=/var/cache/orbenza /bin/bash -c "
            set -euo pipefail
            cd /src
            $about"'
            echo "debian13: $(x86_64-w64-mingw32-g++-posix --version | head -n 1), $(wine --version), NSIS $(makensis -VERSION)"
            bash windows/test.sh'
    else
        chroot "$mnt" "${env[@]}" ORBENZA_JOBS="$jobs" /bin/bash -c "
            set -euo pipefail
            cd /src
            $about"'
            source setup.sh
            cmake --preset linux
            cmake --build --preset linux -j "$ORBENZA_JOBS"
            ctest --preset linux -j "$ORBENZA_JOBS"
            # The newer clang-tidy, clazy and cppcheck of Debian 13 find more; a native run there must pass as well.
            bash tests/static_analysis.sh build
            bash packaging/deb.sh'
    fi
}

case ${1:-} in
    --inside-make) shift; inside_make "$@"; exit ;;
    --inside-make-windows) shift; inside_make_windows "$@"; exit ;;
    --inside-run) shift; inside_run "$@"; exit ;;
esac
leg=linux
case ${1:-} in
    '') ;;
    --windows) leg=windows ;;
    *) echo "usage: run.sh [--windows]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the Debian 13 leg (tests/debian13/run.sh) needs root for debootstrap, chroot and mounts"
    exit 0
fi
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $codename in
    bookworm) ;;
    trixie)
        echo "SKIP: the Debian 13 leg: this machine is Debian 13 itself, where the test command ran natively"
        exit 0 ;;
    *)
        echo "SKIP: the Debian 13 leg needs a Debian 12 machine (this one is '${codename:-unknown}')"
        exit 0 ;;
esac

source "$root/setup.sh"
orbenza_install_missing debootstrap

jobs=${ORBENZA_JOBS:-$(nproc)}
cache=${ORBENZA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbenza}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The machine's Debian sources, bookworm turned into trixie: the one-line
# entries of sources.list and sources.list.d/*.list, and the deb822 stanzas
# of sources.list.d/*.sources, of the suites bookworm, bookworm-updates and
# bookworm-security (other suites and other archives are left out).
sources=$(mktemp -d)
trap 'rm -rf "$sources"' EXIT
list_entries() {
    awk '$1 == "deb" {
        n = 2
        if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ }
        if ($(n + 1) ~ /^bookworm(-updates|-security)?$/) { sub(/^bookworm/, "trixie", $(n + 1)); print }
    }' "$@"
}
stanzas() {
    awk 'BEGIN { RS = ""; FS = "\n" }
    {
        keep = 0; out = ""
        for (i = 1; i <= NF; i++) {
            line = $i
            if (line ~ /^#/) continue
            if (line ~ /^Types:/ && line !~ /[[:space:]]deb([[:space:]]|$)/) { keep = -1 }
            if (line ~ /^Types:/) line = "Types: deb"
            if (line ~ /^Suites:/) {
                n = split(substr(line, 8), s, /[[:space:]]+/); line = "Suites:"
                for (j = 1; j <= n; j++)
                    if (s[j] ~ /^bookworm(-updates|-security)?$/) { sub(/^bookworm/, "trixie", s[j]); line = line " " s[j]; if (keep == 0) keep = 1 }
            }
            if (line ~ /^Enabled:[[:space:]]*no/) keep = -1
            out = out line "\n"
        }
        if (keep == 1) printf "%s\n", out
    }' "$@"
}
{
    [ ! -f /etc/apt/sources.list ] || list_entries /etc/apt/sources.list
    for f in /etc/apt/sources.list.d/*.list; do [ ! -f "$f" ] || list_entries "$f"; done
} >"$sources/orbenza-trixie.list"
for f in /etc/apt/sources.list.d/*.sources; do [ ! -f "$f" ] || stanzas "$f"; done >"$sources/orbenza-trixie.sources"
[ -s "$sources/orbenza-trixie.list" ] || rm "$sources/orbenza-trixie.list"
[ -s "$sources/orbenza-trixie.sources" ] || rm "$sources/orbenza-trixie.sources"
# debootstrap's mirror: the archive of the release itself.
mirror=$(cat "$sources"/* | awk '
    /^deb / { n = 2; if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ } if ($(n + 1) == "trixie") { print $n; exit } }
    /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "trixie") { print uri; exit } }')
if [ -z "$mirror" ]; then
    echo "debian13: no package source of this machine names bookworm itself, so there is no archive to make Debian 13 from" >&2
    exit 1
fi

key=$( { cat "$sources"/*; cat "$root/setup.sh"; declare -f inside_make mount_api chroot_env; } | sha256sum | cut -c1-12)
system=$cache/debian13-$key

# One run at a time per cache: the system is shared, and so is build-debian13/.
exec 9>"$cache/debian13.lock"
flock 9

if [ ! -f "$system/.complete" ]; then
    for old in "$cache"/tmp-debian13-*; do [ ! -e "$old" ] || remove_unmounted "$old"; done
    work=$cache/tmp-debian13-$key-$$
    mkdir -p "$work"
    say "making the Debian 13 system from $mirror into $system"
    start=$(date +%s)
    unshare --mount --propagation private --pid --fork --kill-child "$BASH" "$self" --inside-make "$work/root" "$mirror" "$sources"
    mv "$work/root.log" "$work/root/var/log/orbenza-make.log"
    : >"$work/root/.complete"
    mv "$work/root" "$system"
    remove_unmounted "$work"
    for old in "$cache"/debian13-*; do
        [ "$old" = "$system" ] || remove_unmounted "$old"
    done
    say "system made in $(($(date +%s) - start)) s"
fi

layer=
if [ "$leg" = windows ]; then
    layer=$system-windows-$(declare -f inside_make_windows | sha256sum | cut -c1-12)
    if [ ! -f "$layer/.complete" ]; then
        for old in "$cache"/tmp-debian13-windows-*; do [ ! -e "$old" ] || remove_unmounted "$old"; done
        work=$cache/tmp-debian13-windows-$key-$$
        mkdir -p "$work"
        say "adding the Windows packages to the Debian 13 system in $layer"
        start=$(date +%s)
        unshare --mount --propagation private --pid --fork --kill-child "$BASH" "$self" --inside-make-windows "$system" "$work/layer"
        rm -rf "$work/layer/work" "$work/layer.root"
        mv "$work/layer.log" "$work/layer/orbenza-make.log"
        : >"$work/layer/.complete"
        for old in "$system"-windows-*; do remove_unmounted "$old"; done
        mv "$work/layer" "$layer"
        remove_unmounted "$work"
        say "Windows layer made in $(($(date +%s) - start)) s"
    fi
fi

run=$root/build-debian13
remove_unmounted "$run"
mkdir -p "$run/src" "$run/home"
bash "$root/packaging/copy_sources.sh" "$root" "$run/src"

start=$(date +%s)
unshare --mount --propagation private --pid --fork --kill-child "$BASH" "$self" --inside-run "$system" "$run" "$jobs" "$leg" \
    ${layer:+"$layer" "$cache"}
if [ "$leg" = windows ]; then
    say "Windows build, tests and packages on Debian 13 in $(($(date +%s) - start)) s"
else
    say "build, tests and package on Debian 13 in $(($(date +%s) - start)) s"
fi
