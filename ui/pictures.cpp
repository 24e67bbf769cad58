// SPDX-License-Identifier: MIT
// pictures.cpp: reads the sixteen icon files and keeps the size that suits the screen.
#include "pictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

#include "regular_file.h"

QString Pictures::cellFile(int k)
{
    return QStringLiteral("icons/%1.ico").arg(k);
}

QString Pictures::dragFile(int k)
{
    return QStringLiteral("icons/d%1.ico").arg(k);
}

bool Pictures::load(qreal devicePixelRatio, QString* error)
{
    for (int k = 1; k <= 9; ++k)
        if (!loadIcon(cellFile(k), devicePixelRatio, &Cell.at(static_cast<std::size_t>(k)), error))
            return false;
    for (int k = 1; k <= 7; ++k)
        if (!loadIcon(dragFile(k), devicePixelRatio, &Drag.at(static_cast<std::size_t>(k)), error))
            return false;
    return true;
}

namespace {

// An .ico can name up to 65,535 images of any size its data holds, and the
// image reader would look at every one. The game needs one image of 32 or
// 64 pixels, so anything far beyond that is refused before it is decoded.
constexpr qint64 MaxFileBytes = 1 << 20;
constexpr int MaxImages = 64;
constexpr int MaxSide = 256;    // what the directory's one byte per side can say
constexpr int MaxDecodeMiB = 1; // the image reader's own limit; 256 x 256 x 4 is a quarter

// One image the directory names: square, its data wholly inside the file.
struct IconEntry {
    int side = 0;
    QByteArrayView data; // within the file's bytes, which outlive it
};

quint32 Le(QByteArrayView bytes, qsizetype at, int width)
{
    quint32 v = 0;
    for (int k = width - 1; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + k));
    return v;
}

bool IsPng(QByteArrayView data)
{
    return data.startsWith("\x89PNG\r\n\x1a\n");
}

// The side an image's own header gives, read without decoding, or 0. Both
// forms an .ico holds say it up front: a PNG in its IHDR, a bitmap in its
// BITMAPINFOHEADER (whose height counts the mask as well).
qint64 HeaderSide(const IconEntry& entry)
{
    const QByteArrayView d = entry.data;
    if (IsPng(d))
        return d.size() >= 24 ? qint64{qMax(qFromBigEndian<quint32>(d.constData() + 16),
                                            qFromBigEndian<quint32>(d.constData() + 20))}
                              : 0;
    if (d.size() < 40 || Le(d, 0, 4) < 40)
        return 0;
    const qint64 width = static_cast<qint32>(Le(d, 4, 4));
    const qint64 height = static_cast<qint32>(Le(d, 8, 4));
    return qMax(width, (height < 0 ? -height : height) / 2);
}

// Decodes one image under the reader's allocation limit. A bitmap is handed
// to the icon reader as an .ico of that one image, so the reader never sees
// the other entries.
QImage Decode(const IconEntry& entry, QString* error)
{
    QByteArray bytes;
    QByteArray format;
    if (IsPng(entry.data)) {
        bytes = QByteArray::fromRawData(entry.data.data(), entry.data.size());
        format = "png";
    } else {
        const auto side = static_cast<char>(entry.side == 256 ? 0 : entry.side);
        bytes = QByteArray("\0\0\1\0\1\0", 6) + side + side + QByteArray(2, '\0') + QByteArray("\1\0\x20\0", 4);
        const auto size = static_cast<quint32>(entry.data.size());
        const quint32 offset = 22;
        for (quint32 v : {size, offset})
            for (int k = 0; k < 4; ++k)
                bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
        bytes += entry.data;
        format = "ico";
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAllocationLimit(MaxDecodeMiB);
    QImage image = reader.read();
    if (image.isNull() && error && reader.error() != QImageReader::UnknownError)
        *error = reader.errorString();
    return image;
}

} // namespace

bool Pictures::loadIcon(const QString& fileName, qreal devicePixelRatio, QPixmap* picture, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QCoreApplication::translate("Pictures", "Cannot load the picture %1: %2").arg(fileName, reason);
        return false;
    };
    const auto notAnIcon = [] { return QCoreApplication::translate("Pictures", "the file is not an icon"); };

    // Only a regular file is opened, and never so that a FIFO could block
    // the start-up; the reason is the system's own ("No such file or
    // directory", "Permission denied") or "Not a regular file".
    QFile file;
    QString reason;
    if (!orbenza::OpenRegularForReading(file, fileName, &reason))
        return fail(reason);
    // At most one byte more than a picture may have: a longer file shows itself by that byte, and its
    // size is never asked (each ask is a system call, and a slow one under Wine).
    QByteArray data(MaxFileBytes + 1, Qt::Uninitialized);
    qint64 have = 0;
    for (qint64 got = 0; have < data.size(); have += got) {
        got = file.read(data.data() + have, data.size() - have);
        if (got < 0)
            return fail(file.errorString());
        if (got == 0)
            break;
    }
    if (have > MaxFileBytes)
        return fail(QCoreApplication::translate("Pictures", "the file is larger than %1 KiB").arg(MaxFileBytes / 1024));
    data.truncate(have);

    // The directory: a header of 6 bytes (0, type 1, count) and 16 bytes an image.
    if (data.size() < 6 || Le(data, 0, 2) != 0 || Le(data, 2, 2) != 1 || Le(data, 4, 2) == 0)
        return fail(notAnIcon());
    const int count = static_cast<int>(Le(data, 4, 2));
    if (count > MaxImages)
        return fail(QCoreApplication::translate("Pictures", "the icon holds %1 images, more than %2")
                        .arg(count)
                        .arg(MaxImages));
    if (data.size() < 6 + 16 * qsizetype{count})
        return fail(notAnIcon());

    // Take the smallest image that covers the screen's pixels, or the largest
    // there is; only that one is decoded, unless it turns out unusable.
    const int wanted = static_cast<int>(std::ceil(Size * devicePixelRatio));
    const auto better = [wanted](int side, int than) {
        const bool covers = side >= wanted;
        const bool thanCovers = than >= wanted;
        return (covers && (!thanCovers || side < than)) || (!covers && !thanCovers && side > than);
    };
    std::vector<IconEntry> entries;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + 16 * qsizetype{i};
        const int width = Le(data, at, 1) == 0 ? 256 : static_cast<int>(Le(data, at, 1));
        const int height = Le(data, at + 1, 1) == 0 ? 256 : static_cast<int>(Le(data, at + 1, 1));
        const qint64 bytes = Le(data, at + 8, 4);
        const qint64 offset = Le(data, at + 12, 4);
        if (width == height && bytes > 0 && offset >= 6 && offset + bytes <= data.size())
            entries.push_back({width, QByteArrayView(data).sliced(offset, bytes)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const IconEntry& a, const IconEntry& b) { return better(a.side, b.side); });

    QImage best;
    QString failure;
    for (const IconEntry& entry : entries) {
        // The directory's sizes are the file's word only: the image's own
        // header decides, before anything is decoded.
        const qint64 side = HeaderSide(entry);
        if (side > MaxSide) {
            failure =
                QCoreApplication::translate("Pictures", "an image of %1 pixels, more than %2").arg(side).arg(MaxSide);
            continue;
        }
        if (side != entry.side)
            continue;
        const QImage image = Decode(entry, &failure);
        if (!image.isNull() && image.width() == image.height() && image.width() == entry.side) {
            best = image;
            break;
        }
    }
    if (best.isNull())
        return fail(failure.isEmpty() ? notAnIcon() : failure);

    *picture = QPixmap::fromImage(best);
    picture->setDevicePixelRatio(static_cast<qreal>(best.width()) / Size);
    return true;
}
