// SPDX-License-Identifier: MIT
// cell_image.cpp: a cell of the board draws its own picture.
#include "cell_image.h"

#include <QPainter>

void CellImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap());
}
