// SPDX-License-Identifier: MIT
// Writes Windows icon files: icon directory, directory entries, 32-bit DIBs with their AND masks.
#include "ico_file.h"

#include <QSaveFile>

#include <utility>

namespace orbenza::tools {
namespace {

constexpr quint32 dirHeaderBytes = 6;
constexpr quint32 dirEntryBytes = 16;
constexpr quint32 infoHeaderBytes = 40;

void put8(QByteArray& out, quint32 v)
{
    out.append(static_cast<char>(v & 0xffU));
}

void put16(QByteArray& out, quint32 v)
{
    put8(out, v);
    put8(out, v >> 8);
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, v);
    put16(out, v >> 16);
}

// Each mask row is padded to a whole number of 32-bit words.
int maskStride(int width)
{
    return (width + 31) / 32 * 4;
}

QByteArray dib(const QImage& source)
{
    // Icons keep straight (not premultiplied) alpha.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const int stride = maskStride(w);

    QByteArray out;
    put32(out, infoHeaderBytes);
    put32(out, static_cast<quint32>(w));
    put32(out, static_cast<quint32>(2 * h)); // colour bitmap and mask, one above the other
    put16(out, 1);                           // planes
    put16(out, 32);                          // bits per pixel
    put32(out, 0);                           // BI_RGB
    put32(out, static_cast<quint32>(w * h * 4 + stride * h));
    put32(out, 0); // pixels per metre, x
    put32(out, 0); // pixels per metre, y
    put32(out, 0); // colours used
    put32(out, 0); // important colours

    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            put8(out, static_cast<quint32>(qBlue(line[x])));
            put8(out, static_cast<quint32>(qGreen(line[x])));
            put8(out, static_cast<quint32>(qRed(line[x])));
            put8(out, static_cast<quint32>(qAlpha(line[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(line[x]) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

} // namespace

QByteArray icoBytes(const QList<QImage>& images)
{
    QList<QByteArray> bitmaps;
    for (const QImage& image : images)
        bitmaps.append(dib(image));

    QByteArray out;
    put16(out, 0); // reserved
    put16(out, 1); // icon, not cursor
    put16(out, static_cast<quint32>(images.size()));

    quint32 offset = dirHeaderBytes + dirEntryBytes * static_cast<quint32>(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QImage& image = images[i];
        // A width or height of 256 is stored as 0.
        put8(out, static_cast<quint32>(image.width() & 0xff));
        put8(out, static_cast<quint32>(image.height() & 0xff));
        put8(out, 0);  // palette size: none
        put8(out, 0);  // reserved
        put16(out, 1); // planes
        put16(out, 32);
        put32(out, static_cast<quint32>(bitmaps[i].size()));
        put32(out, offset);
        offset += static_cast<quint32>(bitmaps[i].size());
    }
    for (const QByteArray& bitmap : std::as_const(bitmaps))
        out.append(bitmap);
    return out;
}

bool writeIco(const QString& path, const QList<QImage>& images, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(icoBytes(images)) < 0 || !file.commit()) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace orbenza::tools
