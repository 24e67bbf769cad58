// SPDX-License-Identifier: MIT
// pictures.h: the nine cell pictures and seven drag pictures, read once from icons/.
#pragma once

#include <QPixmap>
#include <QString>

#include <array>

// Cell picture k (1..7) is a ball of colour k, 8 the empty cell, 9 the lifted
// picture on the source cell of a drag; drag picture k follows the pointer
// while a ball of colour k is dragged. Every picture is 32 x 32 logical pixels:
// each file holds a 32 x 32 and a 64 x 64 image, and on a screen scaled to
// 200 % the larger one is taken, so the board stays sharp and keeps its layout.
class Pictures {
public:
    static constexpr int Size = 32; // logical pixels

    // Reads icons/1.ico .. icons/9.ico, then icons/d1.ico .. icons/d7.ico,
    // relative to the working directory. Stops at the first file that cannot
    // be read and puts its name and the reason into *error: the system's, or
    // why the file was refused (no regular file, over 1 MiB, more than 64
    // images, an image above 256 pixels, no icon at all).
    bool load(qreal devicePixelRatio, QString* error);

    const QPixmap& cell(int k) const { return Cell.at(static_cast<std::size_t>(k)); }
    const QPixmap& drag(int k) const { return Drag.at(static_cast<std::size_t>(k)); }

    // The file name of cell picture k ("icons/3.ico") and drag picture k ("icons/d3.ico").
    static QString cellFile(int k);
    static QString dragFile(int k);

private:
    static bool loadIcon(const QString& fileName, qreal devicePixelRatio, QPixmap* picture, QString* error);

    std::array<QPixmap, 10> Cell; // 1..9; 0 unused
    std::array<QPixmap, 8> Drag;  // 1..7; 0 unused
};
