# helpers.sh: shared by the install tests (sourced by bash): failing with a message, installing into a scratch prefix, reading a desktop entry.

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
