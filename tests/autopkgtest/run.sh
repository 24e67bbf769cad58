#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/autopkgtest/run.sh: the package's own tests (debian/tests/control) run by autopkgtest itself, with its null runner, inside fresh minimal Debian 12 and Debian 13 systems made from this machine's package sources.
#
#   bash tests/autopkgtest/run.sh [bookworm|trixie]...      (default: both)
#
# For each release a system is made once by debootstrap (minbase) from the
# archive apt already uses (the machine's Debian sources with its own release
# name turned into the other one; nothing else is fetched), brought up to
# date and given autopkgtest and a player account, and nothing else. It lives
# in the cache folder (ORBENZA_CACHE, default ~/.cache/orbenza) as
# autopkgtest-<release>-<key>/root, where the key is a hash of the package
# sources and of the recipe below; it is made in a tmp- folder and renamed
# into place when complete, and replaces the older one then. Beside it,
# debs/ keeps the packages apt downloads in the runs, so that a warm run
# installs the tests' dependencies anew without fetching them again.
#
# Each run lays a writable overlay over the system (its upper folder in
# build-autopkgtest/<release>/, made anew each time, so the cached system
# stays as it was made), copies the repository's files in (the unbuilt source
# tree the tests run from) and runs, as root, with no display and CI=true:
#
#   autopkgtest --user=player -B orbenza_<version>_<arch>.deb /src/ -- null
#
# autopkgtest installs the package and each test's Depends with apt, runs
# the tests as the player (as root where they need it) and fails on a test
# that fails or writes to standard error. Its log and each test's output are
# kept in build-autopkgtest/<release>/out. The package is the one
# packaging/deb.sh built on that release: build-deb/ (the machine's own) or
# build-debian13/src/build-deb/ (what tests/debian13/run.sh leaves), taken
# when its .buildinfo says it was built on that release and its version is
# the changelog's; otherwise autopkgtest builds it from the source tree inside
# that system first (its build dependencies installed there, the package's
# own test step skipped). Every mount lives in a mount and process namespace
# of the run's own and ends with it. Nothing is installed on the machine but
# debootstrap.
#
# Needs root and a Debian 12 or 13 machine; elsewhere it prints one SKIP line and succeeds.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
self=$here/$(basename "${BASH_SOURCE[0]}")

say() { printf 'autopkgtest: %s\n' "$*" >&2; }
source "$here/../debian_system.sh"

# The player the tests run as, when they do not need root.
player=player

# mount_api SYSTEM: the shared one (tests/debian_system.sh), and a /run of its own in memory, where
# autopkgtest and the tests' accounts keep their runtime folders.
system_mount_api() {
    mount_api "$1"
    mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$1/run"
}

# chroot_env: the environment of the commands run inside, the host's left out.
chroot_env() {
    printf '%s\n' env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TERM=dumb CI=true DEBIAN_FRONTEND=noninteractive
}

# inside_make RELEASE SYSTEM MIRROR SOURCES_DIR: the making of the system, in the private namespace.
inside_make() {
    local release=$1 sys=$2 mirror=$3 sources=$4
    # A global: the trap runs after the function has returned.
    inside_dir=$sys
    trap 'unmount_below "$inside_dir"' EXIT
    debootstrap --variant=minbase --include=ca-certificates \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg "$release" "$sys" "$mirror" >"$sys.log" 2>&1 ||
        { tail -n 30 "$sys.log" >&2; exit 1; }
    unmount_below "$sys"
    rm -f "$sys/etc/apt/sources.list"
    cp "$sources"/* "$sys/etc/apt/sources.list.d/"
    cp /etc/resolv.conf "$sys/etc/resolv.conf"
    # Packages do not start services inside.
    printf '#!/bin/sh\nexit 101\n' >"$sys/usr/sbin/policy-rc.d"
    chmod 755 "$sys/usr/sbin/policy-rc.d"
    mkdir -p "$sys/src"
    system_mount_api "$sys"
    local env
    mapfile -t env < <(chroot_env)
    chroot "$sys" "${env[@]}" PLAYER="$player" /bin/bash -c '
        set -euo pipefail
        apt-get update -qq
        apt-get -y -qq -o Dpkg::Use-Pty=0 dist-upgrade
        apt-get -y -qq -o Dpkg::Use-Pty=0 install --no-install-recommends autopkgtest
        useradd --create-home --user-group --shell /bin/bash "$PLAYER"
        apt-get clean' >>"$sys.log" 2>&1 || { tail -n 30 "$sys.log" >&2; exit 1; }
}

# inside_run SYSTEM DEBS RUN_DIR DEB: one run, in the private namespace: the overlay, the source tree and
# autopkgtest. DEB is the package inside the system, or empty for autopkgtest to build it.
inside_run() {
    local sys=$1 debs=$2 run=$3 deb=$4 mnt=$3/system
    inside_dir=$mnt
    trap 'unmount_below "$inside_dir"' EXIT
    mkdir -p "$mnt" "$run/upper" "$run/work"
    mount -t overlay overlay -o "lowerdir=$sys,upperdir=$run/upper,workdir=$run/work" "$mnt"
    system_mount_api "$mnt"
    mount --bind "$debs" "$mnt/var/cache/apt/archives"
    mount --bind "$run/src" "$mnt/src"
    mount -o remount,bind,ro "$mnt/src"
    mkdir -p "$mnt/debs" "$mnt/results"
    mount --bind "$run/debs" "$mnt/debs"
    mount --bind "$run/out" "$mnt/results"
    # -q: its trace goes to the log alone.
    local env args=(-q --user="$player" --output-dir=/results/out --summary-file=/results/summary
        --timeout-test=900 --no-auto-control)
    mapfile -t env < <(chroot_env)
    if [ -n "$deb" ]; then
        args+=(-B "/debs/$deb")
    else
        # Built here from the tree, by autopkgtest, without the package's own test step.
        args+=(--env=DEB_BUILD_OPTIONS=nocheck)
    fi
    # The package lists as the archive has them now: a system made weeks ago would ask for packages gone since.
    # Should the archive not answer, the lists the system was made with, and the packages downloaded already.
    chroot "$mnt" "${env[@]}" /bin/bash -c '
        set -euo pipefail
        apt-get update -qq || echo "autopkgtest: the package lists could not be brought up to date; using those of the system"
        echo "autopkgtest: $(. /etc/os-release && echo "$PRETTY_NAME"), autopkgtest $(dpkg-query -W -f="\${Version}" autopkgtest)"
        status=0
        # Its output (apt at work among it) goes to a file; each test'"'"'s own is shown after the run.
        autopkgtest "$@" /src/ -- null >/results/output 2>&1 || status=$?
        # Packages no longer in the archive leave the download cache.
        apt-get autoclean -qq
        exit $status' bash "${args[@]}"
}

case ${1:-} in
    --inside-make) shift; inside_make "$@"; exit ;;
    --inside-run) shift; inside_run "$@"; exit ;;
esac

releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
for release in "${releases[@]}"; do
    case $release in
        bookworm | trixie) ;;
        *) echo "usage: run.sh [bookworm|trixie]..." >&2; exit 2 ;;
    esac
done

# Inside the Debian 13 leg the Debian 12 machine's own command has run these already, on both releases.
if [ -n "${ORBENZA_DEBIAN13_LEG:-}" ]; then
    echo "SKIP: autopkgtest in the Debian 13 leg: the Debian 12 machine's test command runs it on fresh Debian 12 and 13 systems"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: autopkgtest (tests/autopkgtest/run.sh) needs root for debootstrap, chroot and mounts"
    exit 0
fi
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $host in
    bookworm | trixie) ;;
    *)
        echo "SKIP: autopkgtest needs a Debian 12 or 13 machine, whose package sources make the systems (this one is '${host:-unknown}')"
        exit 0 ;;
esac

source "$root/setup.sh"
orbenza_install_missing debootstrap

cache=${ORBENZA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbenza}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# release_deb RELEASE: the package packaging/deb.sh built on RELEASE, if there is one: its path, or nothing.
release_deb() {
    local want dir deb buildinfo built
    case $1 in bookworm) want=12 ;; trixie) want=13 ;; esac
    for dir in "$root/build-deb" "$root/build-debian13/src/build-deb"; do
        deb=$dir/orbenza_${version}_$arch.deb
        buildinfo=$dir/orbenza_${version}_$arch.buildinfo
        [ -f "$deb" ] && [ -f "$buildinfo" ] || continue
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || continue
        # base-files' version begins with the number of the release it belongs to.
        built=$(sed -n 's/^ *base-files (= \([0-9]*\)[.].*/\1/p' "$buildinfo")
        [ "$built" = "$want" ] || continue
        echo "$deb"
        return
    done
}

# One run at a time per cache: the systems and the download caches are shared.
exec 9>"$cache/autopkgtest.lock"
flock 9

failed=()
for release in "${releases[@]}"; do
    sources=$tmp/sources-$release
    # The machine's Debian sources with its release turned into this one, updates and security suites too.
    write_sources "$host" "$release" "$sources" updates security
    mirror=$(archive_of "$release" "$sources")
    if [ -z "$mirror" ]; then
        say "no package source of this machine names $host itself, so there is no archive to make $release from"
        exit 1
    fi
    key=$( { echo "$release"; cat "$sources"/*; declare -f inside_make mount_api system_mount_api chroot_env; echo "$player"; } |
        sha256sum | cut -c1-12)
    system=$cache/autopkgtest-$release-$key

    if [ ! -f "$system/.complete" ]; then
        for old in "$cache"/tmp-autopkgtest-"$release"-*; do [ ! -e "$old" ] || remove_unmounted "$old"; done
        work=$cache/tmp-autopkgtest-$release-$key-$$
        mkdir -p "$work/debs"
        say "making the $release system from $mirror into $system"
        start=$(date +%s)
        unshare --mount --propagation private --pid --fork --kill-child \
            "$BASH" "$self" --inside-make "$release" "$work/root" "$mirror" "$sources"
        mv "$work/root.log" "$work/root/var/log/orbenza-make.log"
        : >"$work/.complete"
        mv "$work" "$system"
        for old in "$cache"/autopkgtest-"$release"-*; do
            [ "$old" = "$system" ] || [ ! -d "$old" ] || remove_unmounted "$old"
        done
        say "$release system made in $(($(date +%s) - start)) s"
    fi

    run=$root/build-autopkgtest/$release
    remove_unmounted "$run"
    mkdir -p "$run/src" "$run/debs" "$run/out"
    bash "$root/packaging/copy_sources.sh" "$root" "$run/src"
    deb=$(release_deb "$release")
    if [ -n "$deb" ]; then
        say "$release: testing $deb"
        cp "$deb" "$run/debs/"
        deb=$(basename "$deb")
    else
        say "$release: no package built on $release in build-deb/ or build-debian13/; autopkgtest builds it there"
    fi

    start=$(date +%s)
    status=0
    unshare --mount --propagation private --pid --fork --kill-child \
        "$BASH" "$self" --inside-run "$system/root" "$system/debs" "$run" "$deb" || status=$?
    # The overlay's upper folder is the run's leftover system; the results stay.
    remove_unmounted "$run/system"
    rm -rf "$run/upper" "$run/work"
    for f in "$run"/out/out/*-stdout "$run"/out/out/*-stderr; do
        [ -s "$f" ] || continue
        name=$(basename "$f")
        case $name in
            *-stdout) echo "--- $release: ${name%-stdout}, its output" ;;
            *) echo "--- $release: ${name%-stderr}, its standard error" ;;
        esac
        cat "$f"
    done
    [ ! -f "$run/out/summary" ] || sed "s/^/autopkgtest: $release: /" "$run/out/summary"
    if [ "$status" -ne 0 ]; then
        # Without a test's output it failed before the tests (the set-up, apt): the end of its output then.
        compgen -G "$run/out/out/*-std*" >/dev/null || [ ! -f "$run/out/output" ] || tail -n 60 "$run/out/output" >&2
        say "$release: autopkgtest failed (status $status); its output: $run/out/output, its log: $run/out/out/log"
        failed+=("$release")
    else
        say "$release: every test passed in $(($(date +%s) - start)) s"
    fi
done
[ ${#failed[@]} -eq 0 ] || { say "failed on: ${failed[*]}"; exit 1; }
