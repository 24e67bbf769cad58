# SPDX-License-Identifier: MIT
# helpers.sh: shared by the install tests (sourced by bash): failing with a message, installing into a scratch prefix, reading a desktop entry, validating AppStream files.

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

# entry_value FILE KEY: the raw value of KEY in the [Desktop Entry] group.
entry_value() {
    awk -v key="$2" '
        /^\[/ { group = $0; next }
        group == "[Desktop Entry]" && index($0, key "=") == 1 {
            print substr($0, length(key) + 2); found = 1; exit
        }
        END { exit !found }' "$1"
}

# unescape_string VALUE: a desktop entry string value with its \s, \n, \t,
# \r and \\ escapes undone.
unescape_string() {
    local s=$1 out= c
    while [ -n "$s" ]; do
        c=${s:0:1}
        s=${s:1}
        if [ "$c" = '\' ]; then
            c=${s:0:1}
            s=${s:1}
            case $c in
                s) c=' ' ;;
                n) c=$'\n' ;;
                t) c=$'\t' ;;
                r) c=$'\r' ;;
            esac
        fi
        out+=$c
    done
    printf '%s' "$out"
}

# exec_command FILE: sets the array EXEC_ARGV to the command line that a
# menu runs for the entry. Inside double quotes the Exec quoting rules are
# those of the shell, so the shell splits it; %% stands for a literal %.
# Field codes (%f, %u, ...) have no place in this game's entry.
exec_command() {
    local raw value arg
    raw=$(entry_value "$1" Exec) || fail "$1 has no Exec key"
    value=$(unescape_string "$raw")
    case ${value//%%/} in
        *%*) fail "unexpected field code in Exec=$raw" ;;
    esac
    eval "set -- $value"
    EXEC_ARGV=()
    for arg in "$@"; do
        EXEC_ARGV+=("${arg//%%/%}")
    done
}

# appstream_check validate|validate-tree PATH: appstreamcli's strict check
# (anything above a pedantic hint fails), its report printed. AppStream 1.0
# (Debian 13) wants the developer in a <developer> block; 0.16 (Debian 12)
# knows no such block and reports it as an unknown tag at info level. From a
# validator older than 1.0 that one report is let through, nothing else.
appstream_check() {
    local out status=0 version
    out=$(appstreamcli "$1" --no-net --strict --explain "$2" 2>&1) || status=$?
    printf '%s\n' "$out"
    [ "$status" -eq 0 ] && return 0
    # 3 is "validation failed"; anything else is an error of its own.
    [ "$status" -eq 3 ] || return 1
    version=$(appstreamcli --version | sed -n 's/^AppStream version: *//p')
    dpkg --compare-versions "$version" lt 1.0 || return 1
    printf '%s\n' "$out" | grep -qE '^ *[EWI]: ' || return 1
    ! printf '%s\n' "$out" | grep -E '^ *[EWI]: ' | grep -qvE '^ *I: [^ ]+: unknown-tag developer$'
}

# install_into BUILD_DIR PREFIX: cmake --install, with DESTDIR if set. The
# build's install_manifest.txt is the record of the player's own install
# (the README says to remove the game by it), so it is put back afterwards.
install_into() {
    local manifest=$1/install_manifest.txt saved status=0
    saved=$(mktemp)
    if [ -e "$manifest" ]; then
        cp -p "$manifest" "$saved"
    else
        rm -f "$saved"
    fi
    cmake --install "$1" --prefix "$2" || status=$?
    if [ -e "$saved" ]; then
        mv -f "$saved" "$manifest"
    else
        rm -f "$manifest"
    fi
    return $status
}
