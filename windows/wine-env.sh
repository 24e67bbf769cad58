# SPDX-License-Identifier: MIT
# windows/wine-env.sh: sourced; a private Wine prefix and, where wanted, a private Xvfb display.
#
#   wine_begin [--display]                           makes a fresh prefix (and display) and exports what
#                                                    wine needs
#   wine_end                                         waits for every Wine process of the prefix to end,
#                                                    then deletes the prefix and stops the display
#   wine_path HOST-PATH                              the same path as Windows programs see it (Z:\...)
#   wine_wait_files SECONDS FILE...                  waits until every FILE exists, with a deadline
#
# Every run starts from a fresh prefix: nothing one test leaves in the registry or in C:\ reaches the next.
# Wine's menu builder (which would write .desktop files for every shortcut into the host's own menus) and
# the Mono and Gecko installers (which would ask through a dialog) are switched off.
# ORBENZA_WINE_LOCALE (say ru_RU.UTF-8) is the system locale of the prefix: Wine takes it, and the code page
# with it, from LC_ALL, which is set for Wine's processes only (the shell need not know the locale).
# Unset, it is en_US.UTF-8 (which set-up generates): in the C locale (LANG unset, as under env -i) Wine
# could name no file whose path has letters outside ASCII, the build folder's own included.
: "${ORBENZA_WINE_LOCALE:=en_US.UTF-8}"

wine_path() {
    local p
    p=$(realpath -m "$1")
    printf 'Z:%s' "${p//\//\\}"
}

wine_begin() {
    local want_display=no
    while [ $# -gt 0 ]; do
        case $1 in
            --display) want_display=yes ;;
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
    # The programs are self-contained: no folder of the host is searched for DLLs.
    unset WINEPATH
    WINE_XVFB_PID=
    if [ "$want_display" = yes ]; then
        wine_start_display || return 1
    else
        # No display at all, as on a build machine: nothing of a test shows on the desktop of whoever runs it.
        unset DISPLAY WAYLAND_DISPLAY
    fi
    # The prefix is made now, before the program runs, so that its start is not held up by it.
    if ! { wine_timed 300 wineboot --init && timeout 120 wineserver -w; } >"$WINE_SCRATCH/wineboot.log" 2>&1; then
        echo "wine_begin: making the prefix failed or took over 300 s" >&2
        cat "$WINE_SCRATCH/wineboot.log" >&2
        return 1
    fi
}

# A display of our own. Xvfb itself takes the first display number that is free (it claims the number's
# lock file atomically, so tests that start at the same moment get different numbers) and writes it to the
# descriptor given by -displayfd once it accepts clients.
wine_start_display() {
    local number_file=$WINE_SCRATCH/display
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >"$WINE_SCRATCH/xvfb.log" 2>&1 &
    WINE_XVFB_PID=$!
    local deadline=$((SECONDS + 20))
    until [ -s "$number_file" ]; do
        if ! kill -0 "$WINE_XVFB_PID" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            echo "wine_begin: Xvfb did not start" >&2
            cat "$WINE_SCRATCH/xvfb.log" >&2
            kill "$WINE_XVFB_PID" 2>/dev/null
            WINE_XVFB_PID=
            return 1
        fi
        sleep 0.05
    done
    export DISPLAY=:$(head -n 1 "$number_file")
}

# wine_timed SECONDS PROGRAM [ARGUMENTS...]: wine with the prefix's locale, ended after SECONDS (status 124).
# Ending wine ends the Windows program; what it started is ended by wine_end.
wine_timed() {
    local seconds=$1
    shift
    timeout --kill-after=10 "$seconds" env ${ORBENZA_WINE_LOCALE:+LC_ALL="$ORBENZA_WINE_LOCALE"} wine "$@"
}

wine_end() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    # Everything that ran in the prefix ends before the prefix goes; a program that hangs is ended.
    if ! timeout 60 wineserver -w 2>/dev/null; then
        wineserver -k 2>/dev/null
        timeout 20 wineserver -w 2>/dev/null
    fi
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
