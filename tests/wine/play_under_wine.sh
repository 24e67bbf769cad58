#!/usr/bin/env bash
# play_under_wine.sh: the end-to-end tests of the Windows build: the real orbenza.exe under Wine on a private
# Xvfb display, driven by real mouse input from xdotool, each in a fresh Wine prefix deleted afterwards.
#
#   play_under_wine.sh MODE --probe WINDOW-PROBE --outdir DIR [--exe orbenza.exe --icons DIR --dll-path DIRS]
#                      [--zip PORTABLE.zip] [--setup SETUP.exe --lnk-read LNK-READ]
#
# play              in a fresh folder holding icons\: New, a release over the toolbar and an Esc (both
#                   refused, the ball goes back), a real drag that moves a ball, the name prompt, then a game
#                   played to a full board; Results.obz must then hold that one game, byte for byte
# missing-pictures  no icons\: a message box instead of the board, and status 1 after OK
# score-folder      a folder named Results.obz: the same
# zip               the portable zip unpacked into an empty folder of the prefix, with nothing else on the
#                   DLL path: it starts and plays a move
# installer         the installer run silently: the files, the Start-menu shortcut (read from its bytes),
#                   the entry in the installed programs; the game started as the shortcut starts it plays a
#                   whole game; a reinstall keeps Results.obz; the uninstaller leaves only Results.obz
#
# Exit status 77 (skipped) when Xvfb, xdotool or wine is missing.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

mode=$1
shift
exe= icons= dll_path= probe= outdir= zip= setup= lnk_read=
while [ $# -gt 0 ]; do
    case $1 in
        --exe) exe=$2 ;;
        --icons) icons=$2 ;;
        --dll-path) dll_path=$2 ;;
        --probe) probe=$2 ;;
        --outdir) outdir=$2 ;;
        --zip) zip=$2 ;;
        --setup) setup=$2 ;;
        --lnk-read) lnk_read=$2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

# Absolute, since the game starts in a folder of its own.
for var in exe icons probe outdir zip setup lnk_read; do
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
finish() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
    wine_end
    rm -rf "$work"
}
trap finish EXIT

# Only the zip's own DLLs count in the zip's test, and only the installed ones in the installer's.
case $mode in zip | installer) dll_path= ;; esac
wine_begin --display --dll-path "$dll_path" || fail "no Wine prefix"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
drive_c=$WINEPREFIX/drive_c

# The game's main window has come up with its empty board.
main_window_up() {
    wid=$(find_window 'Orbenza for Windows')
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

zip)
    folder=$drive_c/Games
    mkdir -p "$folder"
    unzip -q "$zip" -d "$folder"
    program=$(find "$folder" -name orbenza.exe)
    [ -n "$program" ] || fail "the zip holds no orbenza.exe"
    start_game "$(dirname "$program")" "$program"
    main_window_up
    new_game
    refused_drops_and_a_move
    exit_game
    echo "PASS: the unpacked zip started and played a move"
    ;;

installer)
    # install: runs the installer silently and waits until everything it started has ended.
    install() {
        wine "$setup" /S >"$work/setup.log" 2>&1 || fail "the installer failed"
        wineserver -w
    }
    install
    # Wherever the profile of Wine's user is, whatever the user's name.
    programs=$(find "$drive_c/users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/Orbenza' | head -n 1)
    [ -n "$programs" ] || fail "nothing was installed under AppData\\Local\\Programs\\Orbenza"
    profile=${programs%/AppData/Local/Programs/Orbenza}
    wine_wait_files 30 "$programs/orbenza.exe" "$programs/uninstall.exe" "$programs/icons/1.ico" \
        "$programs/platforms/qwindows.dll" || fail "the installed folder lacks files"
    link="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orbenza for Windows.lnk"
    wine_wait_files 30 "$link" || fail "no Start-menu shortcut"

    # The shortcut, read from its bytes.
    shortcut=$("$lnk_read" "$link") || fail "the shortcut cannot be read"
    target=$(sed -n 's/^target=//p' <<<"$shortcut")
    workdir=$(sed -n 's/^workdir=//p' <<<"$shortcut")
    # The Windows form of the installed folder: C:\users\<name>\AppData\Local\Programs\Orbenza.
    windows_dir="C:${programs#"$drive_c"}"
    windows_dir=${windows_dir//\//\\}
    [ "${target,,}" = "${windows_dir,,}\\orbenza.exe" ] || fail "the shortcut starts '$target', not $windows_dir\\orbenza.exe"
    [ "${workdir,,}" = "${windows_dir,,}" ] || fail "the shortcut starts in '$workdir', not $windows_dir"
    echo "the shortcut starts $target in $workdir"

    # The entry in the installed programs, in the registry Wine has written out.
    grep -q 'Uninstall\\\\Orbenza\]' "$WINEPREFIX/user.reg" || fail "no uninstall entry in HKCU"
    grep -q '"DisplayName"="Orbenza for Windows"' "$WINEPREFIX/user.reg" || fail "the uninstall entry has no name"
    grep -q '"UninstallString"=.*uninstall.exe' "$WINEPREFIX/user.reg" || fail "the uninstall entry has no uninstaller"

    # The game as the shortcut starts it: the target, in the working folder.
    on_host() { local p=${1:2}; echo "$drive_c${p//\\//}"; }
    [ -d "$(on_host "$workdir")" ] || fail "the shortcut's working folder is no folder on drive C:"
    start_game "$(on_host "$workdir")" "$(on_host "$target")"
    main_window_up
    whole_game "Installed Player" "$programs/Results.obz"
    exit_game
    scores=$(file_hex "$programs/Results.obz")

    # Reinstalling over it keeps the scores.
    install
    [ "$(file_hex "$programs/Results.obz")" = "$scores" ] || fail "the reinstall changed Results.obz"
    [ -f "$programs/orbenza.exe" ] || fail "the reinstall left no orbenza.exe"

    # Uninstalling leaves Results.obz and nothing else. The uninstaller copies itself away and runs from
    # there, so its end is waited for through the wineserver and then on the files.
    wine "$programs/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
    wineserver -w
    gone() { [ ! -e "$programs/orbenza.exe" ] && [ ! -e "$programs/uninstall.exe" ] && [ ! -e "$link" ]; }
    wait_until 60 "the uninstaller to remove the program" gone
    left=$(cd "$programs" && find . -mindepth 1 | sort)
    [ "$left" = "./Results.obz" ] || fail "the uninstaller left: $left"
    [ "$(file_hex "$programs/Results.obz")" = "$scores" ] || fail "the uninstaller changed Results.obz"
    if grep -q 'Uninstall\\\\Orbenza\]' "$WINEPREFIX/user.reg"; then
        fail "the uninstall entry is still there"
    fi
    echo "PASS: installed, shortcut and entry right, a whole game played, reinstalled and uninstalled; the scores stayed"
    ;;

*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
