// SPDX-License-Identifier: MIT
// regular_file.cpp: looks at a path before opening it, and opens it so that nothing but a regular file gets through.
#include "regular_file.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orbenza {

QString SystemReason(int err)
{
    char text[256] = {};
#ifdef Q_OS_WIN
    strerror_s(text, sizeof text, err);
    return QString::fromLocal8Bit(text);
#else
    // GNU's strerror_r returns the text, which need not be in the buffer.
    return QString::fromLocal8Bit(strerror_r(err, text, sizeof text));
#endif
}

namespace {

QString NotRegular()
{
    return QCoreApplication::translate("RegularFile", "Not a regular file");
}

// The one place where the systems differ: open an existing file for reading
// in a way that cannot wait, make sure the handle is a regular file, and give
// back a descriptor QFile can take over. -1 on failure, with the reason.
#ifdef Q_OS_WIN
// Windows keeps pipes and devices out of the folders (\\.\pipe\..., \\.\COM1),
// so an open by a folder's path meets them only through reserved names like
// "NUL" or "CON"; the handle's type tells those from a file on a disk.
int OpenNoWait(const QString& path, QString* reason)
{
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = QString::fromStdString(std::system_category().message(static_cast<int>(GetLastError())));
        return -1;
    }
    // The attributes through FileBasicInfo: GetFileInformationByHandle would tell the same, but takes a
    // hundred times as long under Wine (0.3 to 0.5 ms a call, and the start-up opens seventeen files).
    FILE_BASIC_INFO info{};
    if (GetFileType(handle) != FILE_TYPE_DISK
        || !GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)
        || (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        *reason = NotRegular();
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        *reason = SystemReason(errno);
    }
    return fd;
}
#else
// O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a
// writer, and fstat then sees what was really opened, whatever the name
// pointed at a moment before. On a regular file the flag changes nothing, and
// it is cleared again all the same.
int OpenNoWait(const QString& path, QString* reason)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = SystemReason(errno);
        return -1;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        *reason = S_ISDIR(st.st_mode) ? SystemReason(EISDIR) : st.st_mode != 0 ? NotRegular() : SystemReason(err);
        ::close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *reason = SystemReason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

} // namespace

PathKind KindOf(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir())
            return PathKind::Folder;
        return info.isFile() ? PathKind::Regular : PathKind::Other;
    }
    return info.isSymLink() ? PathKind::DanglingLink : PathKind::Missing;
}

QString RefusalReason(PathKind kind)
{
    switch (kind) {
    case PathKind::Folder:
        return SystemReason(EISDIR);
    case PathKind::DanglingLink:
        return QCoreApplication::translate("RegularFile", "Dangling symbolic link");
    case PathKind::Other:
        return NotRegular();
    case PathKind::Missing:
    case PathKind::Regular:
        break;
    }
    return QString();
}

bool OpenRegularForReading(QFile& file, const QString& path, QString* reason)
{
    QString why;
    const PathKind kind = KindOf(path);
    if (kind == PathKind::Missing)
        why = SystemReason(ENOENT);
    else if (kind != PathKind::Regular)
        why = RefusalReason(kind);
    else if (const int fd = OpenNoWait(path, &why); fd >= 0) {
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return true;
        why = file.errorString();
#ifdef Q_OS_WIN
        _close(fd);
#else
        ::close(fd);
#endif
    }
    if (reason)
        *reason = why;
    return false;
}

} // namespace orbenza
