#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/debian13/run.sh: the README's two commands once more on Debian 13, in a Debian 13 system made in a cache folder from this Debian 12 machine's own package sources: bash run.sh on a display of its own, then the whole bash test.sh.
#
#   bash tests/debian13/run.sh                the README's two commands there
#   bash tests/debian13/run.sh COMMAND...     COMMAND instead, in the repository's copy (say
#                                             bash tests/install/deb_package_test.sh build-deb)
#
# The system is made once by debootstrap from the archive apt already uses
# (the machine's sources with bookworm turned into trixie; nothing else is
# fetched), brought up to date, and given its packages by setup.sh itself
# (sourced inside, so that it installs ORBENZA_PACKAGES), then every other
# list of setup.sh named ORBENZA_*_PACKAGES (the Windows build's, the desktop
# tests' ...) and the locales of ORBENZA_WINE_LOCALES; it also gets an
# ordinary user, orbenza-e2e (uid and gid 4242, no home), for the desktop
# tests, which run a compositor and the game as such a user and cannot make
# a user namespace in a chroot. It lives in the cache folder (ORBENZA_CACHE,
# default ~/.cache/orbenza) as debian13-<key>, where the key is a hash of the
# package sources, setup.sh and the recipe below, so a change to any of them
# makes a new one; it is made in a tmp- folder and renamed into place only
# when complete, and replaces the older one then.
#
# Each run clones the commit into build-debian13/src (as CI has it: the release
# check clones it in turn), copies the working tree's files over it and runs
# there, inside the system, as root with CI=true: first
# tests/debian13/readme_run.sh (bash run.sh on an Xvfb display: set-up, the
# build, the game's window, Exit), then bash test.sh, every stage of it: the
# Linux build and CTest, static analysis and the format check with Debian
# 13's tools, the Windows build with Qt 6.8 for MinGW-w64 and its Wine tests,
# fuzzing, the sanitizers, the reproducibility test, the release check and
# the Debian package with its apt-get install and purge. The system is the
# lower layer of an overlay whose upper folder (build-debian13/upper) catches
# every write of the run, /tmp and /var/tmp included, and is thrown away with
# build-debian13/ after it (a failed run leaves it for a look; the next run
# removes it first). The machine's cache folder is bound in at
# /var/cache/orbenza, so the Qt and GoogleTest builds for MinGW-w64 live there
# beside Debian 12's (their names hold the versions). Every mount is made in a
# mount and process namespace of the run's own, so the mounts and any process
# left over vanish with it, whatever the way the run ends.
#
# The fuzzers and the soak run ORBENZA_DEBIAN13_FUZZ_SECONDS each (default 15)
# rather than a minute: they have just run their minutes on Debian 12.
#
# Needs root and a Debian 12 machine; on Debian 13 the whole test command
# runs natively, so there, and when not root, it prints one SKIP line and
# succeeds.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
self=$here/$(basename "${BASH_SOURCE[0]}")

say() { printf 'debian13: %s\n' "$*" >&2; }
source "$here/../debian_system.sh"

# chroot_env: the environment of the commands run inside, the host's left out.
chroot_env() {
    printf '%s\n' env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" DEBIAN_FRONTEND=noninteractive
    [ -z "${ORBENZA_XVFB_DISPLAY:-}" ] || printf '%s\n' "ORBENZA_XVFB_DISPLAY=$ORBENZA_XVFB_DISPLAY"
    [ -z "${DEB_BUILD_OPTIONS:-}" ] || printf '%s\n' "DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS"
}

# inside_make SYSTEM MIRROR SOURCES_DIR: the making of the system, in the private namespace: debootstrap,
# the package sources, an upgrade, every package list of setup.sh, Wine's locales and the desktop tests' user.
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
    mkdir -p "$sys/src" "$sys/var/cache/orbenza"
    mount_api "$sys"
    local env
    mapfile -t env < <(chroot_env)
    cp "$root/setup.sh" "$sys/tmp/setup.sh"
    cat >"$sys/tmp/make.sh" <<'EOF'
set -euo pipefail
apt-get update -qq
apt-get -y -qq -o Dpkg::Use-Pty=0 dist-upgrade
# Sourcing setup.sh installs its ORBENZA_PACKAGES, as run.sh and test.sh do.
source /tmp/setup.sh
# Then every other list named ORBENZA_*_PACKAGES (the Windows build's, the desktop tests' ...), which
# test.sh and the Windows build would install on their first run, so that no run installs anything.
wanted=()
for list in $(compgen -A arrayvar ORBENZA_); do
    case $list in ORBENZA_*_PACKAGES) ;; *) continue ;; esac
    echo "setup.sh's $list"
    declare -n packages=$list
    wanted+=("${packages[@]}")
    unset -n packages
done
orbenza_install_missing "${wanted[@]}"
orbenza_generate_locales "${ORBENZA_WINE_LOCALES[@]}"
# An ordinary user for the desktop tests, which run a compositor and the game as one where no user
# namespace can be made (a chroot).
groupadd --system --gid 4242 orbenza-e2e
useradd --system --uid 4242 --gid 4242 --home-dir /nonexistent --no-create-home \
    --shell /usr/sbin/nologin orbenza-e2e
apt-get clean
EOF
    chroot "$sys" "${env[@]}" /bin/bash /tmp/make.sh >>"$sys.log" 2>&1 || { tail -n 30 "$sys.log" >&2; exit 1; }
}

# inside_run SYSTEM RUN_DIR CACHE SECONDS [COMMAND...]: one run (of COMMAND instead of the README's two when given), in the private namespace, on the system with an overlay of
# its own: RUN_DIR/upper catches every write (thrown away after the run), RUN_DIR/src is the copy of the
# sources and CACHE (the Qt and GoogleTest builds for MinGW-w64) is bound in at /var/cache/orbenza. The
# fuzzers and the sanitizers' soak run SECONDS each.
inside_run() {
    local sys=$1 run=$2 cache=$3 fuzz=$4 mnt=$2/system
    inside_dir=$mnt
    trap 'unmount_below "$inside_dir"' EXIT
    mkdir -p "$mnt" "$run/upper" "$run/work"
    mount -t overlay overlay -o "lowerdir=$sys,upperdir=$run/upper,workdir=$run/work" "$mnt"
    mount_api "$mnt"
    # /tmp and /var/tmp on disk, in the overlay: the reproducibility test and the release check build
    # there, gigabytes that memory should not hold.
    umount "$mnt/var/tmp" "$mnt/tmp"
    mount --bind "$run/src" "$mnt/src"
    mount --bind "$cache" "$mnt/var/cache/orbenza"
    local env
    mapfile -t env < <(chroot_env)
    # The system is thrown away after the run: the package test may install and purge, as on CI.
    chroot "$mnt" "${env[@]}" CI=true ORBENZA_CACHE=/var/cache/orbenza ORBENZA_DEBIAN13_LEG=1 \
        ORBENZA_FUZZ_SECONDS="$fuzz" ORBENZA_SOAK_SECONDS="$fuzz" /bin/bash -c '
        set -euo pipefail
        cd /src
        echo "debian13: $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f="\${Version}" qt6-base-dev), $(g++ --version | head -n 1)"
        echo "debian13: $(x86_64-w64-mingw32-g++-posix --version | head -n 1), $(wine --version 2>/dev/null), NSIS $(makensis -VERSION), $(clang-format --version)"
        if [ $# -gt 0 ]; then
            "$@"
            exit
        fi
        # The README'"'"'s two commands, as a player and as a developer give them.
        start=$SECONDS
        bash tests/debian13/readme_run.sh
        echo "debian13: bash run.sh in $((SECONDS - start)) s"
        start=$SECONDS
        bash test.sh
        echo "debian13: bash test.sh in $((SECONDS - start)) s"' debian13 "${@:5}"
}

case ${1:-} in
    --inside-make) shift; inside_make "$@"; exit ;;
    --inside-run) shift; inside_run "$@"; exit ;;
    -*) echo "usage: run.sh [COMMAND...]" >&2; exit 2 ;;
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

cache=${ORBENZA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbenza}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The machine's Debian sources, bookworm turned into trixie (its updates and
# security suites too), and debootstrap's mirror: the archive of the release itself.
sources=$(mktemp -d)
trap 'rm -rf "$sources"' EXIT
write_sources bookworm trixie "$sources" updates security
mirror=$(archive_of trixie "$sources")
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

run=$root/build-debian13
remove_unmounted "$run"
mkdir -p "$run"
# A clone of the commit, as CI has: the release check and the reproducibility test clone it in turn (they
# take the commit, not the changes of the working tree). The working tree's files then go over it, as the
# test command on the host sees them.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git clone -q --no-hardlinks "$root" "$run/src"
else
    mkdir -p "$run/src"
fi
bash "$root/packaging/copy_sources.sh" "$root" "$run/src"

# The fuzzers and the soak found nothing in their minutes on Debian 12 just before; here a shorter run
# checks that they build and run with Debian 13's clang and libFuzzer.
fuzz=${ORBENZA_DEBIAN13_FUZZ_SECONDS:-15}
start=$(date +%s)
# CPU time of this script's waited-for children (utime + stime + cutime + cstime, in clock ticks).
cpu() { awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat; }
cpu_start=$(cpu)
unshare --mount --propagation private --pid --fork --kill-child "$BASH" "$self" --inside-run "$system" "$run" "$cache" "$fuzz" "$@"
say "${*:-bash run.sh and bash test.sh} on Debian 13 in $(($(date +%s) - start)) s" \
    "($((($(cpu) - cpu_start) / $(getconf CLK_TCK))) s of CPU time)"
# The overlay's upper folder (what the run installed and wrote) and the build go with it.
remove_unmounted "$run"
