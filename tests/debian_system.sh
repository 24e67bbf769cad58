# SPDX-License-Identifier: MIT
# debian_system.sh: sourced by the legs that run in a Debian system of their own (tests/debian13/run.sh,
# tests/cross/run.sh, tests/autopkgtest/run.sh): that system's package sources made from this machine's,
# the file systems such a system needs, mounted inside a private mount namespace, and the removal of a
# folder that nothing is mounted below. remove_unmounted says why it leaves a folder through the caller's
# own say().

# write_sources FROM TO DIR SUFFIX...: this machine's Debian package sources for a system of release TO,
# as DIR/orbenza-TO.list and DIR/orbenza-TO.sources (either left out when it would hold nothing): the
# one-line entries of sources.list and sources.list.d/*.list and the deb822 stanzas of
# sources.list.d/*.sources of the suites FROM and FROM-SUFFIX for each SUFFIX ("updates", "security"),
# with FROM turned into TO. Other suites and other archives are left out, and so is any restriction to
# architectures (arch=, Architectures:), which would keep a foreign architecture out of a multiarch system.
write_sources() {
    local from=$1 to=$2 dir=$3 f suites
    shift 3
    suites="^$from\$"
    [ $# -eq 0 ] || suites="^$from(-($(IFS='|' && echo "$*")))?\$"
    mkdir -p "$dir"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        FROM=$from TO=$to SUITES=$suites awk '$1 == "deb" {
            n = 2; opts = ""
            if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ }
            if ($(n + 1) !~ ENVIRON["SUITES"]) next
            sub("^" ENVIRON["FROM"], ENVIRON["TO"], $(n + 1))
            line = "deb"
            if (n > 2) {
                for (i = 2; i < n; i++) opts = opts " " $i
                gsub(/arch=[^] ]*/, "", opts)
                if (opts !~ /^[[:space:]]*\[[[:space:]]*\][[:space:]]*$/) line = line opts
            }
            for (i = n; i <= NF; i++) line = line " " $i
            print line
        }' "$f"
    done >"$dir/orbenza-$to.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        FROM=$from TO=$to SUITES=$suites awk 'BEGIN { RS = ""; FS = "\n" }
        {
            keep = 0; out = ""
            for (i = 1; i <= NF; i++) {
                line = $i
                if (line ~ /^#/ || line ~ /^Architectures:/) continue
                if (line ~ /^Types:/ && line !~ /[[:space:]]deb([[:space:]]|$)/) keep = -1
                if (line ~ /^Types:/) line = "Types: deb"
                if (line ~ /^Suites:/) {
                    n = split(substr(line, 8), s, /[[:space:]]+/); line = "Suites:"
                    for (j = 1; j <= n; j++)
                        if (s[j] ~ ENVIRON["SUITES"]) {
                            sub("^" ENVIRON["FROM"], ENVIRON["TO"], s[j]); line = line " " s[j]
                            if (keep == 0) keep = 1
                        }
                }
                if (line ~ /^Enabled:[[:space:]]*no/) keep = -1
                out = out line "\n"
            }
            if (keep == 1) printf "%s\n", out
        }' "$f"
    done >"$dir/orbenza-$to.sources"
    for f in "$dir"/*; do [ -s "$f" ] || rm "$f"; done
}

# archive_of RELEASE DIR: the address of the archive that the sources in DIR take RELEASE itself from
# (debootstrap's mirror), or nothing.
archive_of() {
    cat "$2"/* 2>/dev/null | REL=$1 awk '
        /^deb / { n = 2; if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ } if ($(n + 1) == ENVIRON["REL"]) { print $n; exit } }
        /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == ENVIRON["REL"]) { print uri; exit } }'
}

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
