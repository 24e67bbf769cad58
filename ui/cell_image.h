// SPDX-License-Identifier: MIT
// cell_image.h: one cell of the board, a picture that knows its cell number.
#pragma once

#include <QLabel>

// A cell image: cell n of the board (1..81; 0 is the hidden template that
// holds the lifted ball's picture). It draws its picture itself, so that a
// locked board looks exactly as it was played: a disabled QLabel would grey
// it.
class CellImage : public QLabel {
    Q_OBJECT

public:
    CellImage(int number, QWidget* parent) : QLabel(parent), Number(number) {}

    int number() const { return Number; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const int Number;
};
