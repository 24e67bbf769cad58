# SPDX-License-Identifier: MIT
# packaging/source_date.sh: sourced; the one date of a release, which every time stamp in its packages carries.
#
#   orbenza_source_date ROOT     prints the date of the newest entry of ROOT/debian/changelog, in seconds
#                                since 1970 (UTC)
#   orbenza_export_source_date ROOT
#                                exports SOURCE_DATE_EPOCH as that date, unless it is set already
#
# The date belongs to the source, not to git: the same files give the same packages inside a checkout and
# unpacked from the source archive, and a commit that does not touch the changelog changes no package. It
# is the date dpkg-buildpackage takes for the Debian package, so every package of a release agrees
# (tests/version_test.sh checks that both read the changelog alike). Only coreutils and sed are needed,
# so that it works before set-up has installed anything.

orbenza_source_date() {
    local changelog=$1/debian/changelog trailer
    # The first trailer line: " -- Name <mail>  Tue, 22 Dec 2026 08:57:08 +0000".
    trailer=$(sed -n 's/^ -- .*>  //p' "$changelog" 2>/dev/null | head -n 1)
    if [ -z "$trailer" ]; then
        echo "source_date.sh: $changelog has no dated entry; the packages take their date from it" >&2
        return 1
    fi
    LC_ALL=C date -u -d "$trailer" +%s 2>/dev/null || {
        echo "source_date.sh: the date '$trailer' of $changelog does not parse" >&2
        return 1
    }
}

orbenza_export_source_date() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(orbenza_source_date "$1") || return 1
    fi
    export SOURCE_DATE_EPOCH
}
