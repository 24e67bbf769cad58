# SPDX-License-Identifier: MIT
# install_desktop_entry.cmake: run by cmake --install; writes the launcher's installed path into the menu entry and installs it.
#
# Set by the install rule: ORBENZA_ENTRY_TEMPLATE, ORBENZA_ENTRY_WORK_DIR,
# ORBENZA_ENTRY_NAME, ORBENZA_BINDIR, ORBENZA_APPLICATIONS_DIR.

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(launcher "${prefix}/${ORBENZA_BINDIR}/orbenza")

if(launcher MATCHES "[\r\n\t]")
    message(FATAL_ERROR "The menu entry cannot name a launcher whose path holds a line break or tab: ${launcher}")
endif()

# Exec quoting of the desktop entry rules: a literal % is doubled; a path
# with any reserved character goes in double quotes, inside which ", `, $
# and \ take a backslash. Then, as for any string value, each \ is doubled.
set(exec "${launcher}")
string(REPLACE "%" "%%" exec "${exec}")
if(NOT exec MATCHES "^[-A-Za-z0-9/._+,:=@%]+$")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")

file(READ "${ORBENZA_ENTRY_TEMPLATE}" entry)
string(REPLACE "@ORBENZA_EXEC@" "${exec}" entry "${entry}")

# One work folder per prefix, so that two installs at once do not share it.
string(MD5 key "${prefix}")
set(work "${ORBENZA_ENTRY_WORK_DIR}/${key}/${ORBENZA_ENTRY_NAME}")
file(WRITE "${work}" "${entry}")

# file(INSTALL) adds DESTDIR and records the file in install_manifest.txt.
file(INSTALL DESTINATION "${prefix}/${ORBENZA_APPLICATIONS_DIR}" TYPE FILE FILES "${work}")
