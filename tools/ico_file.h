// SPDX-License-Identifier: MIT
// Windows icon files (.ico) of 32-bit images with alpha, written by hand so that Windows and Qt read them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace orbenza::tools {

// The bytes of an icon file holding the images in the given order, each at
// most 256 x 256: an icon directory, one entry per image, and each image as a
// bottom-up 32-bit BGRA bitmap (height doubled, as icons want) followed by its
// 1-bit AND mask, whose set bits mark the fully transparent pixels.
QByteArray icoBytes(const QList<QImage>& images);

// Writes icoBytes(images) to path; on failure returns false and sets *error.
bool writeIco(const QString& path, const QList<QImage>& images, QString* error);

} // namespace orbenza::tools
