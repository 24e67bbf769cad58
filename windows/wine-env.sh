# windows/wine-env.sh: sourced; a private Wine prefix and, where wanted, a private Xvfb display.
#
#   wine_begin [--display] [--dll-path DIR:DIR...]   makes a fresh prefix (and display) and exports what
#                                                    wine needs; DIRs are host folders searched for DLLs
#   wine_end                                         waits for every Wine process of the prefix to end,
#                                                    then deletes the prefix and stops the display
#   wine_path HOST-PATH                              the same path as Windows programs see it (Z:\...)
#   wine_wait_files SECONDS FILE...                  waits until every FILE exists, with a deadline
#
# Every run starts from a fresh prefix: nothing one test leaves in the registry or in C:\ reaches the next.
# Wine's menu builder (which would write .desktop files for every shortcut into the host's own menus) and
# the Mono and Gecko installers (which would ask through a dialog) are switched off.
# ORBENZA_DISPLAYS (default 70-89) is the range of display numbers a private Xvfb may take.
# ORBENZA_WINE_LOCALE (say ru_RU.UTF-8) is the system locale of the prefix: Wine takes it, and the code page
# with it, from LC_ALL, which is set for Wine's processes only (the shell need not know the locale).

wine_path() {
    local p
    p=$(realpath -m "$1")
    printf 'Z:%s' "${p//\//\\}"
}

wine_begin() {
    local want_display=no dll_path=
    while [ $# -gt 0 ]; do
        case $1 in
            --display) want_display=yes ;;
            --dll-path) dll_path=$2; shift ;;
            *) echo "wine_begin: unknown option $1" >&2; return 2 ;;
        esac
        shift
    done
    WINE_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/orbenza-wine.XXXXXX")
    export WINEPREFIX=$WINE_SCRATCH/prefix
    export WINEARCH=win64
    export WINEDEBUG=${ORBENZA_WINEDEBUG:--all}
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    # Wine keeps the host's QT_ variables from Windows programs, but hands on WINEQT_x as QT_x.
    local var
    for var in $(compgen -e); do
        case $var in QT_*) export "WINE$var=${!var}" ;; esac
    done
    local dirs=() d
    IFS=: read -r -a dirs <<<"$dll_path"
    WINEPATH=
    for d in "${dirs[@]}"; do
        [ -n "$d" ] && WINEPATH+="${WINEPATH:+;}$(wine_path "$d")"
    done
    export WINEPATH
    WINE_XVFB_PID=
    if [ "$want_display" = yes ]; then
        wine_start_display || return 1
    fi
    # The prefix is made now, before the program runs, so that its start is not held up by it.
    wine_cmd wineboot --init >"$WINE_SCRATCH/wineboot.log" 2>&1 || {
        cat "$WINE_SCRATCH/wineboot.log" >&2
        return 1
    }
    wineserver -w
}

# A display of our own: the first free number of ORBENZA_DISPLAYS. Xvfb fails at once on a number in use,
# and the server that holds the number has its process id in /tmp/.X<number>-lock.
wine_start_display() {
    local range=${ORBENZA_DISPLAYS:-70-89} first last n tries
    first=${range%-*}
    last=${range#*-}
    for tries in 1 2 3; do
        for ((n = first; n <= last; n++)); do
            [ -e "/tmp/.X$n-lock" ] && continue
            Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$WINE_SCRATCH/xvfb.log" 2>&1 &
            WINE_XVFB_PID=$!
            local deadline=$((SECONDS + 10))
            while kill -0 "$WINE_XVFB_PID" 2>/dev/null; do
                # Ours only when the lock names our server: two tests may try one number at once.
                if xdpyinfo -display ":$n" >/dev/null 2>&1 &&
                    [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$WINE_XVFB_PID" ]; then
                    export DISPLAY=:$n
                    return 0
                fi
                [ "$SECONDS" -ge "$deadline" ] && break
                sleep 0.1
            done
            kill "$WINE_XVFB_PID" 2>/dev/null
            wait "$WINE_XVFB_PID" 2>/dev/null
            WINE_XVFB_PID=
        done
        sleep 1
    done
    echo "wine_begin: no free display in $range" >&2
    return 1
}

# wine_cmd PROGRAM [ARGUMENTS...]: wine with the prefix's locale.
wine_cmd() {
    if [ -n "${ORBENZA_WINE_LOCALE:-}" ]; then
        env LC_ALL="$ORBENZA_WINE_LOCALE" wine "$@"
    else
        wine "$@"
    fi
}

wine_end() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    # Everything that ran in the prefix ends before the prefix goes; a program that hangs is ended.
    timeout 60 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null
    if [ -n "${WINE_XVFB_PID:-}" ]; then
        kill "$WINE_XVFB_PID" 2>/dev/null
        wait "$WINE_XVFB_PID" 2>/dev/null
        WINE_XVFB_PID=
    fi
    rm -rf "$WINE_SCRATCH"
    unset WINEPREFIX
}

wine_wait_files() {
    local seconds=$1 f
    shift
    local deadline=$((SECONDS + seconds))
    for f in "$@"; do
        until [ -e "$f" ]; do
            [ "$SECONDS" -ge "$deadline" ] && return 1
            sleep 0.1
        done
    done
}
