#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# play_under_wine.sh: the end-to-end tests of the Windows build: the real orbenza.exe under Wine on a private
# Xvfb display, driven by real mouse input from xdotool, each in a fresh Wine prefix deleted afterwards.
#
#   play_under_wine.sh MODE --probe WINDOW-PROBE --outdir DIR [--exe orbenza.exe --icons DIR [--planted DIR]]
#                      [--zip PORTABLE.zip]
#                      [--setup SETUP.exe --version V --older-setup SETUP.exe --older-version V --lnk-read LNK-READ]
#
# play              in a fresh folder holding icons\: New, a release over the toolbar and an Esc (both
#                   refused, the ball goes back), a real drag that moves a ball, the name prompt, then a game
#                   played to a full board; Results.obz must then hold that one game, byte for byte
# missing-pictures  no icons\: a message box instead of the board, and status 1 after OK
# score-folder      a folder named Results.obz: the same
# dialogs           the main window, the high scores and the About window each centred on the screen
# planted-plugins   DLLs that pass for the game's plugins (DIR of --planted) where a Qt that loads plugins
#                   from files would look: QT_PLUGIN_PATH in the environment and in HKCU\Environment, a Qt
#                   prefix in the folder above the game, the game's own folder with a qt.conf. The game loads
#                   none of them (Wine's log of loaded DLLs, and no plugin leaves its mark) and plays a move
# zip               the portable zip unpacked into a folder whose name has letters inside and outside the
#                   ANSI code page: it holds nothing but the program, its pictures and licences, starts,
#                   plays a move and a whole game, and Results.obz there holds it
# installer         an older version's installer run silently: the files, the Start-menu shortcut (read
#                   from its bytes), the entry in the installed programs; the game started as the shortcut
#                   starts it plays a whole game; then this version's installer over it keeps Results.obz,
#                   the shortcut and the entry name this version, and the game starts with the kept table;
#                   the uninstaller leaves only Results.obz
#
# ORBENZA_WINE_PICTURES=DIR makes the tests leave a picture of each window they show in DIR, to compare the
# look of one build with another's (another Qt, another style through QT_STYLE_OVERRIDE, a Qt built with
# fewer pictures): the dialogs mode main.png, high-scores.png, about.png and name-prompt.png, the
# missing-pictures and score-folder modes their message box as missing-pictures.png and score-folder.png.
# On failure the test says why, shows the game's output and leaves pictures of the game's window and of the
# whole screen in DIR. The whole test ends itself after ORBENZA_WINE_TIMEOUT seconds (default 480).
# Exit status 77 (skipped) when Xvfb, xdotool or wine is missing.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

mode=$1
shift
exe= icons= planted= probe= outdir= zip= setup= version= older_setup= older_version= lnk_read=
while [ $# -gt 0 ]; do
    case $1 in
        --exe) exe=$2 ;;
        --icons) icons=$2 ;;
        --planted) planted=$2 ;;
        --probe) probe=$2 ;;
        --outdir) outdir=$2 ;;
        --zip) zip=$2 ;;
        --setup) setup=$2 ;;
        --version) version=$2 ;;
        --older-setup) older_setup=$2 ;;
        --older-version) older_version=$2 ;;
        --lnk-read) lnk_read=$2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

# Absolute, since the game starts in a folder of its own.
for var in exe icons planted probe outdir zip setup older_setup lnk_read; do
    [ -n "${!var}" ] && printf -v "$var" '%s' "$(realpath -m "${!var}")"
done

for tool in Xvfb xdotool xwininfo wine; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

source "$root/windows/wine-env.sh"
source "$root/tests/e2e/board.sh"
source "$here/game.sh"

work=$(mktemp -d)
wid=
watchdog=
# The pictures of an earlier failure go, so that those left are this run's.
rm -f "$outdir/e2e-$mode-failure.png" "$outdir/e2e-wine-$mode-screen.png"
finish() {
    [ -n "$watchdog" ] && kill "$watchdog" 2>/dev/null
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
    wine_end
    rm -rf "$work"
}
trap finish EXIT
# The whole screen too, for a failure before the game's window is found or after it has gone.
on_failure() {
    [ -n "${DISPLAY:-}" ] || return 0
    mkdir -p "$outdir"
    "$probe" save 0 "$outdir/e2e-wine-$mode-screen.png" 2>/dev/null &&
        echo "the screen as it was: $outdir/e2e-wine-$mode-screen.png"
}
# A deadline of its own, in time to delete the prefix before CTest's would end the test without that.
deadline=${ORBENZA_WINE_TIMEOUT:-480}
trap 'trap - TERM; fail "the test ran over $deadline s"' TERM
# (The sleep ends with the watchdog and holds no output of the test open.)
(
    sleep "$deadline" &
    sleeper=$!
    trap 'kill $sleeper; exit' TERM
    wait $sleeper && kill -TERM $$
) >/dev/null 2>&1 &
watchdog=$!
trap 'exit 143' INT HUP

wine_begin --display || fail "no Wine prefix"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
drive_c=$WINEPREFIX/drive_c

# The game's main window has come up with its empty board.
main_window_up() {
    find_window 'Orbenza for Windows'
    wid=$FOUND
    wait_until 30 "the empty board" board_empty
}
new_game() {
    click_in "$wid" 61 19
    wait_until 30 "New to put five balls on the board" game_started
}
exit_game() {
    click_in "$wid" 20 19
    wait_until 30 "Exit to end the game" exited_with 0
}
# A whole game under the name NAME, then the score file FILE checked byte for byte.
whole_game() {
    local name=$1 file=$2
    enter_name "$name"
    new_game
    play_to_full_board
    wait_until 30 "Results.obz to hold the table" file_size_is "$file" 360
    local want got
    want=$(score_file_bytes "$EXPECTED_SCORE" "$name")
    got=$(file_hex "$file")
    [ "$got" = "$want" ] || fail "Results.obz holds $got, not $want"
    echo "Results.obz holds $EXPECTED_SCORE points for $name"
}

# picture WINDOW NAME: WINDOW's picture as NAME.png in ORBENZA_WINE_PICTURES, when that is set.
picture() {
    [ -n "${ORBENZA_WINE_PICTURES:-}" ] || return 0
    mkdir -p "$ORBENZA_WINE_PICTURES"
    sleep 1 # the last paint
    "$probe" save "$1" "$ORBENZA_WINE_PICTURES/$2.png" || fail "no picture of $2"
}

case $mode in
play)
    mkdir "$work/play"
    cp -r "$icons" "$work/play/icons"
    start_game "$work/play" "$exe"
    main_window_up
    new_game
    refused_drops_and_a_move
    whole_game "Wine Player" "$work/play/Results.obz"
    exit_game
    echo "PASS: drags, the name prompt and a whole game; the score file holds the game"
    ;;

missing-pictures)
    mkdir "$work/play"
    start_game "$work/play" "$exe"
    startup_error_box 'icons/1.ico'
    echo "PASS: the missing picture was shown in a message box and the game ended with status 1"
    ;;

score-folder)
    mkdir -p "$work/play/Results.obz"
    cp -r "$icons" "$work/play/icons"
    start_game "$work/play" "$exe"
    startup_error_box 'Results.obz'
    echo "PASS: the unusable score file was shown in a message box and the game ended with status 1"
    ;;

dialogs)
    mkdir "$work/play"
    cp -r "$icons" "$work/play/icons"
    start_game "$work/play" "$exe"
    main_window_up
    read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
    # centred WINDOW NAME: the window stands in the middle of the screen. Its X window is the client
    # area; the frame Windows reckons around it, and centres, is as wide left as right and taller at the
    # top by the title bar, so the client's middle is the screen's across and a little below it down.
    centred() {
        eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/W_/')"
        local across=$((2 * W_X + W_WIDTH - screen_w)) down=$((2 * W_Y + W_HEIGHT - screen_h))
        echo "$2 is ${W_WIDTH}x$W_HEIGHT at ($W_X, $W_Y) on ${screen_w}x$screen_h"
        ((across >= -2 && across <= 2)) || fail "$2 is not centred across: its middle is $((across / 2)) px off"
        ((down >= 0 && down <= 48)) || fail "$2 is not centred down: its middle is $((down / 2)) px off"
    }
    # open_dialog X Y TITLE: clicks the toolbar at X,Y and waits for the window TITLE; sets dialog.
    open_dialog() {
        click_in "$wid" "$1" "$2"
        find_window "$3"
        dialog=$FOUND
    }
    # close_dialog X Y NAME: clicks the dialog's button at X,Y and waits for the window to go.
    close_dialog() {
        click_in "$dialog" "$1" "$2"
        wait_until 30 "$3 to close" window_gone "$dialog"
    }
    centred "$wid" "the main window"
    picture "$wid" main
    open_dialog 95 19 "Orbenza - High Scores "
    centred "$dialog" "the high scores window"
    picture "$dialog" high-scores
    close_dialog 100 292 "the high scores window" # Close
    open_dialog 136 19 "Orbenza - About"
    centred "$dialog" "the About window"
    picture "$dialog" about
    close_dialog 98 123 "the About window" # OK
    if [ -n "${ORBENZA_WINE_PICTURES:-}" ]; then
        # The name prompt, from status panel 1, left with Esc.
        click_in "$wid" 100 397
        find_window 'Player Name'
        dialog=$FOUND
        picture "$dialog" name-prompt
        click_in "$dialog" 20 20
        xdotool key Escape
        wait_until 30 "the name prompt to close" window_gone "$dialog"
    fi
    exit_game
    echo "PASS: the main window, the high scores and the About window opened centred on the screen"
    ;;

planted-plugins)
    [ -d "$planted/platforms" ] || fail "no planted plugins in $planted"
    # plant FOLDER: the planted plugins, each in the folder of its kind below FOLDER.
    plant() {
        mkdir -p "$1"
        cp -r "$planted/platforms" "$planted/imageformats" "$planted/styles" "$1/"
    }
    plant "$drive_c/Planted/plugins"
    # A Qt prefix in the folder above the game: a Qt that works out its prefix from the program's folder
    # takes this one.
    game=$drive_c/Games/Orbenza
    mkdir -p "$game" "$drive_c/Games/lib"
    : >"$drive_c/Games/lib/libQt6Core.a"
    plant "$drive_c/Games/plugins"
    # The game's own folder, with a qt.conf that points at the planted plugins.
    cp "$exe" "$game/orbenza.exe"
    cp -r "$icons" "$game/icons"
    plant "$game"
    printf '[Paths]\r\nPrefix=C:/Planted\r\nPlugins=C:/Planted/plugins\r\n' >"$game/qt.conf"
    # QT_PLUGIN_PATH as another program's installer leaves it for the user, and in the environment too.
    wine_timed 60 reg add 'HKCU\Environment' /v QT_PLUGIN_PATH /t REG_SZ /d 'C:\Planted\plugins' /f \
        >"$work/reg.log" 2>&1 || fail "could not set QT_PLUGIN_PATH in HKCU\Environment"
    timeout 60 wineserver -w
    export WINEQT_PLUGIN_PATH='C:\Planted\plugins' WINEQT_QPA_PLATFORM_PLUGIN_PATH='C:\Planted\plugins\platforms'
    # Wine names every DLL it loads.
    WINEDEBUG=-all,+loaddll start_game "$game" "$game/orbenza.exe"
    main_window_up
    new_game
    refused_drops_and_a_move
    exit_game
    marks=$(find "$drive_c/Planted" "$drive_c/Games" -name '*.loaded')
    [ -z "$marks" ] || fail "planted plugins were loaded: $marks"
    # Every DLL the game loaded came from Windows' own folder (the api-ms-win-* names are resolved inside it).
    # (Wine's log doubles every backslash.)
    loaded=$(grep -o 'Loaded L"[^"]*"' "$work/app.err" | sed 's/^Loaded L"//; s/"$//; s/\\\\/\\/g' | sort -u)
    [ -n "$loaded" ] || fail "Wine's log names no loaded DLL; the check would see nothing"
    foreign=$(grep -iv '^C:\\windows\\' <<<"$loaded" | grep -iv '\\orbenza\.exe$' || true)
    [ -z "$foreign" ] || fail "the game loaded DLLs from outside the system folder: $foreign"
    echo "PASS: with plugins planted in QT_PLUGIN_PATH, HKCU\\Environment, a prefix above and qt.conf, the game loaded $(wc -l <<<"$loaded") DLLs, all Windows' own, and played a move"
    ;;

zip)
    # Letters of the Western code page and beyond it (Cyrillic), in the folder and in the user's name.
    folder="$drive_c/users/Joueur Zoë/Mes Jeux Ölçü Игры"
    mkdir -p "$folder"
    unzip -q "$zip" -d "$folder"
    program=$(find "$folder" -name orbenza.exe)
    [ -n "$program" ] || fail "the zip holds no orbenza.exe"
    top=$(dirname "$program")
    # Nothing but the program, its pictures and the licences: Qt and the compiler's runtime are inside it.
    extra=$(cd "$top" && find . -mindepth 1 -maxdepth 1 | sort | grep -vxF -e ./orbenza.exe -e ./icons -e ./LICENSE.txt -e ./licences || true)
    [ -z "$extra" ] || fail "the zip holds more than the program: $extra"
    # The licences of everything it ships: the game's, Qt's with the third-party code inside Qt's
    # libraries, the MinGW-w64 runtime's, and the note on what is linked in and how to rebuild it.
    for text in LICENSE.txt licences/Qt-LGPL-3.0.txt licences/Qt-copyright.txt \
        licences/MinGW-w64-GCC-runtime.txt licences/MinGW-w64-runtime.txt licences/README.txt; do
        [ -s "$top/$text" ] || fail "the zip lacks $text"
    done
    for part in zlib libpng harfbuzz freetype pcre2; do
        grep -q "src/3rdparty/$part" "$top/licences/Qt-copyright.txt" ||
            fail "the zip's Qt copyright file does not cover src/3rdparty/$part"
    done
    grep -q 'qt6-base 6' "$top/licences/README.txt" || fail "licences\\README.txt does not name the Qt source"
    start_game "$top" "$program"
    main_window_up
    # A missing score file is made at the start, here in the folder of the unpacked zip; a whole game
    # fills it.
    wait_until 30 "an empty Results.obz in the unpacked folder" file_size_is "$top/Results.obz" 0
    new_game
    refused_drops_and_a_move
    whole_game "Joueur" "$top/Results.obz"
    exit_game
    echo "PASS: the zip unpacked under $(basename "$folder") started, played and wrote Results.obz there"
    ;;

installer)
    # run_installer SETUP: runs an installer silently and waits until everything it started has ended.
    run_installer() {
        wine_timed 120 "$1" /S >"$work/setup.log" 2>&1 || fail "the installer $(basename "$1") failed"
        timeout 120 wineserver -w || fail "the installer $(basename "$1") left programs running"
    }
    # reg_value NAME: a value of the entry in the installed programs, in the registry Wine has written out
    # (HKCU is user.reg; once the wineserver has ended, every change is in it).
    # The file doubles every backslash of a key's name.
    export UNINSTALL_KEY='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orbenza]'
    reg_value() {
        VALUE_NAME="\"$1\"=" awk '
            index($0, "[") == 1 { inside = index($0, ENVIRON["UNINSTALL_KEY"]) == 1; next }
            inside && index($0, ENVIRON["VALUE_NAME"]) == 1 { print substr($0, length(ENVIRON["VALUE_NAME"]) + 1); exit }
        ' "$WINEPREFIX/user.reg"
    }
    has_entry() { grep -qF "$UNINSTALL_KEY" "$WINEPREFIX/user.reg"; }
    # check_install VERSION: the files, the shortcut and the entry of an install of that version.
    check_install() {
        local want=$1
        programs=$(find "$drive_c/users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/Orbenza' | head -n 1)
        [ -n "$programs" ] || fail "$want: nothing was installed under AppData\\Local\\Programs\\Orbenza"
        profile=${programs%/AppData/Local/Programs/Orbenza}
        wine_wait_files 30 "$programs/orbenza.exe" "$programs/uninstall.exe" "$programs/icons/1.ico" \
            "$programs/licences/README.txt" || fail "$want: the installed folder lacks files"
        [ -z "$(find "$programs" -iname '*.dll')" ] || fail "$want: DLLs were installed beside the program"
        link="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orbenza for Windows.lnk"
        wine_wait_files 30 "$link" || fail "$want: no Start-menu shortcut"

        # The shortcut, read from its bytes.
        local shortcut
        shortcut=$("$lnk_read" "$link") || fail "$want: the shortcut cannot be read"
        target=$(sed -n 's/^target=//p' <<<"$shortcut")
        workdir=$(sed -n 's/^workdir=//p' <<<"$shortcut")
        # The Windows form of the installed folder: C:\users\<name>\AppData\Local\Programs\Orbenza.
        local windows_dir="C:${programs#"$drive_c"}"
        windows_dir=${windows_dir//\//\\}
        [ "${target,,}" = "${windows_dir,,}\\orbenza.exe" ] ||
            fail "$want: the shortcut starts '$target', not $windows_dir\\orbenza.exe ($(tr '\n' ' ' <<<"$shortcut"))"
        [ "${workdir,,}" = "${windows_dir,,}" ] ||
            fail "$want: the shortcut starts in '$workdir', not $windows_dir ($(tr '\n' ' ' <<<"$shortcut"))"
        echo "$want: the shortcut starts $target in $workdir"

        has_entry || fail "$want: no entry in the installed programs (HKCU)"
        [ "$(reg_value DisplayName)" = '"Orbenza for Windows"' ] || fail "$want: the entry's name is $(reg_value DisplayName)"
        [ "$(reg_value DisplayVersion)" = "\"$want\"" ] || fail "$want: the entry's version is $(reg_value DisplayVersion)"
        reg_value UninstallString | grep -q 'uninstall.exe' || fail "$want: the entry has no uninstaller"
    }
    # The game as the shortcut starts it: the target, in the working folder.
    on_host() { local p=${1:2}; echo "$drive_c${p//\\//}"; }
    start_from_shortcut() {
        [ -d "$(on_host "$workdir")" ] || fail "the shortcut's working folder is no folder on drive C:"
        start_game "$(on_host "$workdir")" "$(on_host "$target")"
        main_window_up
    }

    run_installer "$older_setup"
    check_install "$older_version"
    start_from_shortcut
    whole_game "Installed Player" "$programs/Results.obz"
    exit_game
    scores=$(file_hex "$programs/Results.obz")

    # This version over the older one keeps the scores, and the game starts with them.
    run_installer "$setup"
    check_install "$version"
    [ "$(file_hex "$programs/Results.obz")" = "$scores" ] || fail "the upgrade changed Results.obz"
    start_from_shortcut
    exit_game
    [ "$(file_hex "$programs/Results.obz")" = "$scores" ] || fail "the upgraded game changed Results.obz"

    # Uninstalling leaves Results.obz and nothing else. The uninstaller copies itself away and runs from
    # there, so its end is waited for through the wineserver and then on the files.
    wine_timed 120 "$programs/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
    timeout 120 wineserver -w || fail "the uninstaller left programs running"
    gone() { [ ! -e "$programs/orbenza.exe" ] && [ ! -e "$programs/uninstall.exe" ] && [ ! -e "$link" ]; }
    wait_until 60 "the uninstaller to remove the program" gone
    left=$(cd "$programs" && find . -mindepth 1 | sort)
    [ "$left" = "./Results.obz" ] || fail "the uninstaller left: $left"
    [ "$(file_hex "$programs/Results.obz")" = "$scores" ] || fail "the uninstaller changed Results.obz"
    ! has_entry || fail "the entry in the installed programs is still there"
    echo "PASS: $older_version installed (shortcut and entry right) and a whole game played; $version over it kept the scores; the uninstaller left only them"
    ;;

*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
