#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# deb_package_test.sh: builds the Debian package and checks it: fields, lintian (binary and source package, pedantic), blhc, licensecheck, its files against the install rules, the game started from the unpacked package; as root with CI=true also a real install, play, remove and purge.
# Usage: deb_package_test.sh [OUT_DIR]      (default: build-deb/ in the repository)
#
# The real round installs into the machine's /usr and adds a user account,
# so it runs only where CI=true says the machine is there to be changed; it
# leaves the package purged and the account removed, also when a step fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/helpers.sh"

out=${1:-$root/build-deb}
id=io.github.orbenza.Orbenza
timeout_s=30

tmp=$(mktemp -d)
source "$here/display.sh"

package_status() { dpkg-query -W -f='${db:Status-Status}' orbenza 2> /dev/null || true; }

# Set once the real round has made them, for the clean-up.
ci_user=
pool=
installing=
pulled=()
cleanup() {
    local status=$?
    stop_display
    if [ -n "$installing" ]; then
        local left
        left=$(package_status)
        if [ -n "$left" ] && [ "$left" != not-installed ]; then
            DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq orbenza > "$tmp/cleanup-purge.log" 2>&1 ||
                { echo "clean-up: could not purge orbenza:" >&2; cat "$tmp/cleanup-purge.log" >&2; }
        fi
        if [ ${#pulled[@]} -gt 0 ]; then
            DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${pulled[@]}" > "$tmp/cleanup-pulled.log" 2>&1 ||
                { echo "clean-up: could not purge ${pulled[*]}:" >&2; cat "$tmp/cleanup-pulled.log" >&2; }
        fi
    fi
    if [ -n "$ci_user" ]; then
        userdel -r "$ci_user" > "$tmp/cleanup-userdel.log" 2>&1 || true
        ! id "$ci_user" > /dev/null 2>&1 || echo "clean-up: could not remove the user $ci_user" >&2
    fi
    [ -z "$pool" ] || rm -rf "$pool"
    end_scratch "$status"
}
trap cleanup EXIT

echo "== building the package"
bash "$root/packaging/deb.sh" "$out" || fail "packaging/deb.sh could not build the package or lintian rejects it (above)"

# --- The package's fields. The changelog gives the package its version: the
# project's, then the Debian revision.
version=$(sed -n 's/^project(Orbenza VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
changelog_version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
[ "${changelog_version%-*}" = "$version" ] && [ "$changelog_version" != "$version" ] ||
    fail "debian/changelog is at version $changelog_version, the project (CMakeLists.txt) at $version: not $version-REVISION"
arch=$(dpkg --print-architecture)
deb=$out/orbenza_${changelog_version}_$arch.deb
changes=$out/orbenza_${changelog_version}_$arch.changes
[ -f "$deb" ] || fail "no $(basename "$deb") in $out: $(ls "$out")"
[ -f "$changes" ] || fail "no $(basename "$changes") in $out"

while read -r name want; do
    got=$(dpkg-deb -f "$deb" "$name")
    [ "$got" = "$want" ] || fail "the package's $name is '$got', not '$want'"
done <<EOF
Package orbenza
Version $changelog_version
Architecture $arch
Section games
Priority optional
EOF
depends=$(dpkg-deb -f "$deb" Depends)
# The libraries come from the program itself; the fonts and the platform
# plugins are loaded at run time, so no library check finds them. Qt's core
# library is libqt6core6t64 from Debian 13 on (64-bit time_t): either name
# will do.
for deps in libc6 libstdc++6 libqt6core6/libqt6core6t64 libqt6gui6 libqt6widgets6 fonts-liberation qt6-qpa-plugins; do
    found=
    for dep in ${deps//\// }; do
        case ", $depends," in
            *", $dep "* | *", $dep,"*) found=$dep ;;
        esac
    done
    [ -n "$found" ] || fail "Depends lacks ${deps//\// or }: $depends"
done
# On a Wayland desktop the game runs as a native client when Qt's Wayland platform is there, as Plasma
# brings it anyway; GNOME would otherwise run it under Xwayland.
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] ||
    fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not qt6-wayland"
[[ "$(dpkg-deb -f "$deb" Installed-Size)" =~ ^[0-9]+$ ]] || fail "no Installed-Size"

# Maintainer scripts, if any, are debhelper's own.
dpkg-deb -e "$deb" "$tmp/control"
for script in preinst postinst prerm postrm config; do
    [ ! -e "$tmp/control/$script" ] || grep -q '^# Automatically added by dh_' "$tmp/control/$script" ||
        fail "the package's $script was not written by debhelper"
done

# The copyright file carries the project's licence, word for word.
awk 'body && (/^[^ ]/ || /^$/) { exit } body { sub(/^ /, ""); sub(/^\.$/, ""); print }
     previous == "" && $0 == "License: Expat" { body = 1 } { previous = $0 }' "$root/debian/copyright" > "$tmp/copyright-licence"
sed -n '/^Permission/,$p' "$root/LICENSE" > "$tmp/licence"
diff -u "$tmp/licence" "$tmp/copyright-licence" || fail "debian/copyright's licence text is not LICENSE's"

# --- Debian's own checks. Lintian, pedantic and with its experimental tags,
# reports nothing at all, for the .deb and everything the .changes lists and
# for the source package the release makes (the source archive of the commit
# checked out, packaging/source_package.sh); an override must say why, in a
# comment line above it.
grep -q " $(basename "$deb")\$" "$changes" || fail "$(basename "$changes") does not list $(basename "$deb")"
source "$root/setup.sh"
orbenza_install_missing "${ORBENZA_PACKAGE_TEST_PACKAGES[@]}"
lintian_all=(lintian --pedantic --display-info --display-experimental --fail-on error,warning,info,pedantic,experimental)
# The package follows the policy of the release it is made for (Standards-Version in debian/control), newer
# than the lintian of Debian 12 (2.116) knows; that lintian's one complaint about it is left out.
if dpkg --compare-versions "$(lintian --version | sed 's/^Lintian v//')" lt 2.117; then
    lintian_all+=(--suppress-tags newer-standards-version)
fi
echo "== $(lintian --version) --pedantic on the binary and the source package"
# (From the package's folder: lintian garbles a path with letters outside ASCII; see packaging/deb.sh.)
(cd "$(dirname "$changes")" && "${lintian_all[@]}" "$(basename "$changes")") ||
    fail "lintian --pedantic reports tags on the binary package (above)"
mkdir "$tmp/source"
bash "$root/packaging/source_archive.sh" "$root" "$tmp/source/Orbenza-$version-source.tar.gz"
bash "$root/packaging/source_package.sh" "$tmp/source/Orbenza-$version-source.tar.gz" "$tmp/source"
(cd "$tmp/source" && "${lintian_all[@]}" "orbenza_$changelog_version.dsc") ||
    fail "lintian --pedantic reports tags on the source package (above)"
# blhc reads the build's log for every compiler and linker call without a hardening flag that
# hardening=+all asks for. PIE is the compiler's default on Debian, so dpkg-buildflags passes no -fPIE
# and -pie, and blhc --all would want them on every line; lintian checks the program itself for it
# (hardening-no-pie), and so does the test below.
log=$out/orbenza_${changelog_version}_$arch.build
[ -f "$log" ] || fail "no build log $(basename "$log") in $out"
echo "== $(blhc --version 2>&1 | head -n 1 | awk '{ print $1, $2 }') --all on $(basename "$log")"
blhc --all --ignore-flag -fPIE --ignore-flag -pie "$log" || fail "blhc finds calls without the hardening flags (above)"
grep -q -- '-D_FORTIFY_SOURCE=' "$log" && grep -q -- '-Wl,-z,now' "$log" ||
    fail "the build log holds no compiler call with Debian's hardening flags: blhc had nothing to check"
# The compiler has nothing to say about our sources under Debian's flags either (optimised and fortified, they
# bring warnings that the other builds never see, such as an ignored result of a function marked so).
if grep -E '\.(c|cpp|h):[0-9]+:[0-9]+: warning:' "$log"; then
    fail "the compiler warns about the sources in the package build (above)"
fi
# licensecheck and debian/copyright agree on every file.
bash "$root/tests/copyright_test.sh" "$root" || fail "licensecheck and debian/copyright disagree (above)"
for overrides in "$root"/debian/*lintian-overrides "$root"/debian/source/lintian-overrides; do
    [ -e "$overrides" ] || continue
    awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
         !reason { print FILENAME ":" NR ": an override without a reason above it: " $0; bad = 1 }
         END { exit bad }' "$overrides" || fail "lintian override without a reason"
done

# --- Its files: what cmake --install puts under /usr from the package's own
# build (less LICENSE, for which debian/copyright stands), and the four files of
# Debian's: changelog, copyright, manual page, lintian's overrides.
obj=("$out"/src/obj-*/)
[ ${#obj[@]} -eq 1 ] && [ -d "${obj[0]}" ] || fail "no single build folder of the package in $out/src"
DESTDIR=$tmp/stage cmake --install "${obj[0]}" > "$tmp/stage.log" || fail "staged install: $(cat "$tmp/stage.log")"
{
    (cd "$tmp/stage" && find . ! -type d ! -path ./usr/share/doc/orbenza/LICENSE)
    echo ./usr/share/doc/orbenza/changelog.Debian.gz
    echo ./usr/share/lintian/overrides/orbenza
    echo ./usr/share/doc/orbenza/copyright
    echo ./usr/share/man/man6/orbenza.6.gz
} | sort > "$tmp/expected"
grep -qx ./usr/games/orbenza "$tmp/expected" || fail "the install rules do not put the launcher in /usr/games"

dpkg -c "$deb" > "$tmp/contents"
awk '$1 !~ /^d/ { print $6 }' "$tmp/contents" | sort > "$tmp/packaged"
diff -u "$tmp/expected" "$tmp/packaged" || fail "the package's files differ from the staged install's"
# Owned by root, the two programs executable, nothing else, all below /usr.
awk '$2 != "root/root" { print "owner: " $0 }
     $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode: " $0 }
     $1 ~ /^-/ && $1 != ($6 ~ /^\.\/usr\/(games|libexec\/orbenza)\/orbenza$/ ? "-rwxr-xr-x" : "-rw-r--r--") { print "mode: " $0 }
     $1 !~ /^[-d]/ { print "kind: " $0 }
     $6 != "./" && $6 !~ /^\.\/usr\// || $6 ~ /^\.\/usr\/local\// { print "place: " $0 }' "$tmp/contents" > "$tmp/odd"
[ ! -s "$tmp/odd" ] || fail "files of the package with the wrong owner, mode, kind or place: $(cat "$tmp/odd")"

# Unpacked, every file is the staged one (the program is stripped, so it is
# only checked to be a program).
dpkg-deb -x "$deb" "$tmp/root"
while read -r f; do
    [ -e "$tmp/stage/$f" ] || continue
    case $f in
        ./usr/libexec/orbenza/orbenza)
            [ "$(head -c 4 "$tmp/root/$f" | od -An -c | tr -d ' ')" = '177ELF' ] || fail "$f is not an ELF program" ;;
        *) cmp -s "$tmp/stage/$f" "$tmp/root/$f" || fail "the package's $f is not the staged one" ;;
    esac
done < "$tmp/expected"
zcat "$tmp/root/usr/share/man/man6/orbenza.6.gz" | grep -q '^\.TH ORBENZA 6 ' || fail "orbenza.6 is no section 6 manual page"
readelf -h "$tmp/root/usr/libexec/orbenza/orbenza" | grep -q 'Type:.*DYN' || fail "the program is not position-independent (PIE)"

# The menu entry starts the launcher where the package puts it.
exec_command "$tmp/root/usr/share/applications/$id.desktop"
[ "${EXEC_ARGV[*]}" = /usr/games/orbenza ] || fail "the packaged menu entry runs ${EXEC_ARGV[*]}, not /usr/games/orbenza"

# --- The game from the unpacked package, through its launcher, for a player
# whose data folder is the default one.
start_xvfb
pictures=$tmp/root/usr/share/games/orbenza/icons
empty_board "$pictures" "$tmp/board-unpacked.png"
EXEC_ARGV=("$tmp/root/usr/games/orbenza")
mkdir -p "$tmp/player/home"
start_game unpacked "$tmp/player/home" HOME="$tmp/player/home"
board_shows unpacked "$tmp/board-unpacked.png"
data=$tmp/player/home/.local/share/orbenza
[ -f "$data/Results.obz" ] || fail "unpacked: no Results.obz in ~/.local/share/orbenza"
[ "$(readlink -f "$data/icons")" = "$(readlink -f "$pictures")" ] || fail "unpacked: the data folder's icons is not the unpacked pictures"
stop_game
echo "unpacked package: ok"

if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != true ]; then
    echo "SKIP: the real apt-get install, remove and purge of the package run only as root with CI=true"
    echo "deb package: ok"
    exit 0
fi

# --- The real round, on a machine that does not have the game yet.
status=$(package_status)
[ -z "$status" ] || [ "$status" = not-installed ] ||
    fail "orbenza is on this machine already ($status); this test installs and purges it, so remove it first"

user=orbenza-ci-$$
! id "$user" > /dev/null 2>&1 || fail "a user $user exists already"
useradd --create-home --user-group --shell /bin/sh "$user"
ci_user=$user
home=$(getent passwd "$user" | cut -d: -f6)

# apt reads the file as its own unprivileged user, so it lies in a folder
# anyone may read, as do the player's display cookie and runtime folder.
pool=$(mktemp -d)
chmod 755 "$pool"
cp "$deb" "$pool/"
chmod 644 "$pool/$(basename "$deb")"

installed_packages() { dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' | sort; }
installed_packages > "$tmp/packages.before"
installing=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$pool/$(basename "$deb")"
installed_packages > "$tmp/packages.after"
mapfile -t pulled < <(comm -13 "$tmp/packages.before" "$tmp/packages.after" | grep -vx orbenza || true)
[ "$(package_status)" = installed ] || fail "apt-get install left orbenza $(package_status)"

# dpkg's record: every file of the package, nothing in /usr/local or a home.
dpkg -L orbenza > "$tmp/listed"
while read -r p; do
    [ -d "$p" ] && [ ! -L "$p" ] || echo "$p"
done < "$tmp/listed" | sort > "$tmp/listed-files"
sed 's|^\.||' "$tmp/expected" > "$tmp/expected-installed"
diff -u "$tmp/expected-installed" "$tmp/listed-files" || fail "dpkg -L orbenza differs from the package's files"
! grep -E '^(/usr/local|/home|/root)(/|$)' "$tmp/listed" || fail "dpkg -L orbenza lists the files above"
while read -r f; do
    [ -f "$f" ] || fail "$f is listed but not installed"
done < "$tmp/listed-files"

out_validate=$(desktop-file-validate "/usr/share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate: $out_validate"
[ -z "$out_validate" ] || fail "desktop-file-validate reports: $out_validate"
appstream_check validate "/usr/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli validate rejects the installed metainfo file"

# A fresh user starts the game by the installed menu entry's command.
exec_command "/usr/share/applications/$id.desktop"
[ "${EXEC_ARGV[*]}" = /usr/games/orbenza ] || fail "the installed menu entry runs ${EXEC_ARGV[*]}"
install -o "$user" -g "$user" -m 600 "$XAUTHORITY" "$pool/Xauthority"
install -d -o "$user" -g "$user" -m 700 "$pool/runtime"
GAME_RUNNER=(setpriv --reuid="$user" --regid="$user" --init-groups --)
empty_board /usr/share/games/orbenza/icons "$tmp/board-installed.png"
start_game installed "$home" HOME="$home" USER="$user" LOGNAME="$user" \
    XAUTHORITY="$pool/Xauthority" XDG_RUNTIME_DIR="$pool/runtime"
board_shows installed "$tmp/board-installed.png"
data=$home/.local/share/orbenza
[ -f "$data/Results.obz" ] || fail "installed: no Results.obz in $data"
[ "$(stat -c %U "$data/Results.obz")" = "$user" ] || fail "installed: Results.obz belongs to $(stat -c %U "$data/Results.obz")"
[ "$(stat -c '%U %a' "$data")" = "$user 700" ] || fail "installed: the data folder is $(stat -c '%U %a' "$data")"
[ "$(readlink "$data/icons")" = /usr/share/games/orbenza/icons ] || fail "installed: icons leads to $(readlink "$data/icons")"
stop_game
GAME_RUNNER=()

# A record of the player's, which removing the game must keep.
{ printf '\x2a\x00\x00\x00'; printf '%-20s' 'Player One'; } >> "$data/Results.obz"
listing "$data" > "$tmp/data.before"

# gone_but_data STEP: after STEP, no file or folder of the package's own is
# left, and the player's data folder is as it was.
gone_but_data() {
    local f
    while read -r f; do
        [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$1 left $f behind"
    done < "$tmp/listed-files"
    for f in /usr/libexec/orbenza /usr/share/games/orbenza /usr/share/doc/orbenza; do
        [ ! -e "$f" ] || fail "$1 left the folder $f behind"
    done
    listing "$data" > "$tmp/data.after"
    diff -u "$tmp/data.before" "$tmp/data.after" || fail "$1 changed the player's data folder"
}

# gone STEP: after STEP dpkg knows nothing of orbenza but what a purge
# removes (nothing, as it has no configuration files).
gone() {
    local status
    status=$(package_status)
    [ -z "$status" ] || [ "$status" = not-installed ] || [ "$status" = config-files ] ||
        fail "after $1 orbenza is $status"
    gone_but_data "$1"
}

# Removed, then purged, as a player who first removes it and later wants
# its last traces gone; then installed again and purged at once. A package
# without configuration files leaves nothing for dpkg after the removal,
# and apt no longer knows it then.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q orbenza
gone "apt-get remove"
if [ "$(package_status)" = config-files ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orbenza
    gone "apt-get purge after the removal"
else
    echo "apt-get remove left nothing of orbenza for a purge"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$pool/$(basename "$deb")"
[ "$(package_status)" = installed ] || fail "the second apt-get install left orbenza $(package_status)"
cmp -s <(dpkg -L orbenza) "$tmp/listed" || fail "the second install's dpkg -L differs from the first's"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orbenza
gone "apt-get purge"
status=$(package_status)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after the purge orbenza is $status"
! compgen -G "/var/lib/dpkg/info/orbenza.*" > /dev/null && ! compgen -G "/var/lib/dpkg/info/orbenza:*" > /dev/null ||
    fail "dpkg still keeps files of orbenza: $(ls /var/lib/dpkg/info/orbenza[.:]*)"
if [ ${#pulled[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${pulled[@]}"
fi
installing=
echo "installed package: ok"
echo "deb package: ok"
