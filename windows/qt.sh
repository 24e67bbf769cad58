#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows/qt.sh: builds Qt's base module for 64-bit Windows (MinGW-w64) from Debian's own qt6-base source,
# the same version as the host tools in qt6-base-dev-tools, into a cache folder outside the work tree.
#
#   bash windows/qt.sh [jobs]      prints the Qt prefix (the last line of standard output)
#
# The cache folder is named after the Qt version and a hash of everything that changes the result (the Debian
# package version, the configure options, the cross compiler and its toolchain file, what the prefix holds
# besides Qt), so a change of any builds a new one and an unchanged one is reused. Qt is installed into a
# temporary folder that is renamed into place only once the whole build has succeeded: an interrupted build
# never passes for a cache.
# ORBENZA_CACHE (default ~/.cache/orbenza) moves the cache.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
jobs=${1:-$(nproc)}

say() { echo "qt.sh: $*" >&2; }

deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
qt_version=${deb_version#*:}
qt_version=${qt_version%%[+-]*}

# Qt is built static, so that orbenza.exe holds all of it, and as small as Qt builds ("Qt Lite"): every
# feature the game does not use is switched off at configure time. This list is the one place that says what
# is off and why; windows/package.sh copies it into the packages' licences\README.txt.
#
# Kept although the game does not call them, because Qt 6.4 does not build without them: regularexpression
# (PCRE2 is required regardless), buttongroup and groupbox (qabstractbutton.cpp), radiobutton, tableview,
# treeview and tabwidget (the Vista style uses them unguarded), settings (the Windows platform plugin reads
# the screen's subpixel order through QSettings), menubar (compat/removed_api.cpp), direct2d (the DirectWrite
# font engine is built only with it; the Direct2D platform plugin it also builds is not linked in), datestring
# and textdate (qcborvalue.cpp prints dates unguarded). Kept because the game needs them: mainwindow, menu,
# toolbutton and toolbar, statusbar, combobox, spinbox, lineedit, listview, textedit and inputdialog (the name
# prompt), checkbox, dialogbuttonbox and messagebox, png and imageformat_bmp (the .ico reader),
# imageformat_xpm (drag and drop), draganddrop, animation (the Vista style), accessibility, shortcut,
# tooltip, statustip, translation, clipboard and contextmenu (copy and paste in the name prompt), harfbuzz
# (text shaping), directwrite (fonts), freetype (the offscreen platform the window tests run on).
qt_features_off=(
    # Modules and plugins nothing of the game loads.
    sql network dbus printsupport concurrent xml
    opengl dynamicgl            # raster painting only; dynamicgl goes with opengl
    vulkan
    gif jpeg                    # image format plugins; the pictures are .ico and .png
    tabletevent                 # needs the non-free wintab.h, which Debian's source does not ship
    library                     # no plugin is ever loaded from a file: the ones the game uses are linked in
    # Core
    process sharedmemory systemsemaphore
    mimetype                    # QMimeDatabase; drag and drop carries its own type
    xmlstream xmlstreamreader xmlstreamwriter
    filesystemwatcher
    proxymodel sortfilterproxymodel identityproxymodel transposeproxymodel concatenatetablesproxymodel
    future
    sha3-fast                   # the small SHA-3 code is enough: nothing of the game hashes
    datetimeparser              # no date is read from text
    cborstreamwriter            # nothing is written as CBOR
    processenvironment
    gestures
    jalalicalendar hijricalendar islamiccivilcalendar
    timezone                    # QTimeZone; local time needs none
    commandlineparser
    lttng etw
    # Gui
    sessionmanager
    textmarkdownreader textmarkdownwriter textodfwriter
    texthtmlparser cssparser    # every text the game shows is plain text
    multiprocess
    image_heuristic_mask
    systemtrayicon
    pdf picture movie
    imageformat_ppm imageformat_xbm
    image_text                  # text chunks of PNG files
    raster-fp                   # floating-point images
    undocommand undostack undogroup
    filesystemmodel
    desktopservices             # QDesktopServices: the game opens no URL or file
    whatsthis
    # Widgets
    style-fusion                # Windows draws with the Vista style and its Windows base
    style-stylesheet            # no style sheets
    treewidget listwidget tablewidget
    commandlinkbutton datetimeedit textbrowser splashscreen splitter lcdnumber
    fontcombobox toolbox dockwidget mdiarea progressbar dial scroller
    graphicsview graphicseffect syntaxhighlighter rubberband sizegrip calendarwidget keysequenceedit
    colordialog filedialog fontdialog progressdialog errormessage wizard
    datawidgetmapper columnview completer fscompleter undoview formlayout
)
# The install prefix is compiled into Qt Core (and so into the program); a fixed one that names no folder of
# the build machine keeps the program the same wherever Qt was built. Qt is installed below a staging folder
# and moved into the cache: its CMake files find everything relative to themselves. With no plugin loaded
# from files, nothing ever looks in that prefix.
qt_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=/orbenza-qt
    -DBUILD_SHARED_LIBS=OFF
    -DFEATURE_optimize_size=ON
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
)
for feature in "${qt_features_off[@]}"; do qt_options+=("-DFEATURE_${feature//-/_}=OFF"); done
# PCRE2, under QRegularExpression, without its just-in-time compiler: nothing of the game matches patterns
# often enough to gain from it, and no page of the program need be both written and run.
qt_c_flags="-DPCRE2_DISABLE_JIT"
compiler=$(x86_64-w64-mingw32-g++-posix --version | head -n1)
# What the prefix holds besides Qt's own install; a change here must build a new prefix too.
prefix_extras="LICENSES, LICENSES/qt6-base-copyright from the source package, orbenza-qt-build.txt"
toolchain=$(cat "$root/cmake/mingw-w64-x86_64.cmake")
# Our own changes to Debian's source, each with its reason at its top, one folder per Qt release: the code
# they change moves between releases (Qt 6.8 asks for the FreeType font database first, 6.4 last). A release
# without a folder stops here, so that a new Qt is never built with none of them unnoticed.
patch_dir=$here/qt-patches/${qt_version%.*}
[ -d "$patch_dir" ] || { say "no patches for Qt ${qt_version%.*} (windows/qt-patches/${qt_version%.*}/)"; exit 1; }
patches=()
for f in "$patch_dir"/*.patch; do [ -f "$f" ] && patches+=("$f"); done
key=$(printf '%s\n' "$deb_version" "$compiler" "$toolchain" "${qt_options[@]}" "$qt_c_flags" "$prefix_extras" |
    cat - "${patches[@]}" | sha256sum | cut -c1-12)

cache=${ORBENZA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbenza}
prefix=$cache/qt-$qt_version-mingw64-$key
mkdir -p "$cache"

# One build at a time per cache; a second caller waits and then finds the finished prefix.
exec 9>"$cache/qt.lock"
flock 9

if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "$prefix"
    exit 0
fi

# The source package, fetched once through a private apt set-up: the machine's own package sources turned
# into deb-src entries, with lists and downloads kept in a temporary folder. The machine's apt configuration
# and state are not touched.
fetch_source() {
    local dest=$1 apt_dir
    apt_dir=$(mktemp -d)
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
    : >"$apt_dir/sources.list"
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt_dir/sources.list"
    fi
    local f
    for f in /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
    done
    local apt_options=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::State=$apt_dir"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=root"
    )
    say "fetching the qt6-base $deb_version source package"
    apt-get "${apt_options[@]}" -qq update
    (cd "$apt_dir/src" && apt-get "${apt_options[@]}" -qq source "qt6-base=$deb_version" >&2)
    local unpacked
    unpacked=$(find "$apt_dir/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    [ -n "$unpacked" ] || { say "apt-get source left no qt6-base folder"; exit 1; }
    mv "$unpacked" "$dest"
    rm -rf "$apt_dir"
}

source_dir=$cache/src/qt6-base-$deb_version
if [ ! -f "$source_dir/CMakeLists.txt" ]; then
    mkdir -p "$cache/src"
    rm -rf "$source_dir"
    fetch_source "$source_dir"
fi

# Leftovers of interrupted builds go first; they are never used.
rm -rf "$cache"/tmp-qt-*

work=$cache/tmp-qt-$key-$$
mkdir -p "$work"
say "building Qt $qt_version for MinGW-w64 with $jobs jobs into $prefix"
start=$(date +%s)
# The build works on a copy of the source with our patches applied; the fetched source stays as Debian ships
# it, for the next build with other patches.
cp -a "$source_dir" "$work/src"
for f in "${patches[@]}"; do
    patch -d "$work/src" -p1 --forward --quiet <"$f" || { say "$(basename "$f") does not apply to qt6-base $deb_version"; exit 1; }
done
# The folders of this build are mapped out of what it compiles, so that a build in another cache folder gives
# the same libraries, and the game built from them the same program.
map="-ffile-prefix-map=$work/src=qt6-base-$qt_version -ffile-prefix-map=$work/build=qt6-base-build"
CFLAGS="$map $qt_c_flags" CXXFLAGS=$map cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
    { grep -m 20 -B2 -A8 'error' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2; exit 1; }
DESTDIR=$work/stage cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { tail -n 40 "$work/install.log" >&2; exit 1; }
mv "$work/stage/orbenza-qt" "$work/install"
# The licence texts go with the prefix: the packages ship Qt's LGPL, and the source package's copyright
# file, which names every author and licence of the source built here, the third-party code Qt carries
# inside its libraries (zlib, libpng, HarfBuzz, FreeType, PCRE2 and the rest) included.
cp -r "$source_dir/LICENSES" "$work/install/LICENSES"
cp "$source_dir/debian/copyright" "$work/install/LICENSES/qt6-base-copyright"
# What built this Qt, for the packages' licence notes: a player who wants to link the game against a Qt of
# their own needs the same source, options and patches.
{
    echo "qt6-base $deb_version (Debian's source package), cross-built with $compiler"
    echo "configure options:"
    printf '  %s\n' "${qt_options[@]}"
    echo "C flags besides the toolchain's: $qt_c_flags"
    echo "patches: ${patches[*]##*/}"
} >"$work/install/orbenza-qt-build.txt"
mv "$work/install" "$prefix"
# The CPU time of everything this script started (the compilers above all): the second line of times, which
# must run in this shell, not in a command substitution's.
times >"$work/times"
cpu=$(sed -n 2p "$work/times")
rm -rf "$work"
say "Qt built in $(($(date +%s) - start)) s, CPU (user, system) $cpu"
echo "$prefix"
