# SPDX-License-Identifier: MIT
# system_mounts.sh: sourced by the legs that run in a Debian system of their own (tests/debian13/run.sh,
# tests/cross/run.sh, tests/autopkgtest/run.sh): the file systems such a system needs, mounted inside a
# private mount namespace, and the removal of a folder that nothing is mounted below. remove_unmounted
# says why it leaves a folder through the caller's own say().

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
