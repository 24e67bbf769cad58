// SPDX-License-Identifier: MIT
// regular_file.h: opens a file only once it is known to be a regular one, so that a FIFO, a device or a folder can neither block the game nor be replaced by it.
#pragma once

#include <QFile>
#include <QString>

namespace orbenza {

// What a path names, links followed.
enum class PathKind {
    Missing,      // nothing of that name
    Regular,      // a regular file, or a link (chain) ending at one
    Folder,       // a folder, or a link to one
    DanglingLink, // a link that leads nowhere
    Other,        // a FIFO, a device, a socket, or a link to one of those
};

// Looks at the path by name only; opens nothing, so it cannot block.
PathKind KindOf(const QString& path);

// Why a path of this kind cannot be opened as a regular file: "Is a
// directory", "Not a regular file", ...; empty for Regular and Missing.
QString RefusalReason(PathKind kind);

// The system's text for an errno value ("Permission denied", ...). Unlike
// strerror it shares no buffer, so it is safe from any thread.
QString SystemReason(int err);

// Opens an existing regular file (links followed) for reading. Anything else
// is refused with the reason in *reason, and the open itself can never wait
// on a FIFO's writer or a device: the path is looked at first, and where the
// system allows, the file is opened without blocking and checked again by
// the open handle, so a FIFO swapped in after the look is refused as well.
// A missing file gives false with the system's "No such file or directory".
bool OpenRegularForReading(QFile& file, const QString& path, QString* reason);

} // namespace orbenza
