// window_placement.cpp: centring windows on a screen, the same way for the main window and its dialogs.
#include "window_placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace orbenza {

void CentreOnScreen(QWidget& window, const QScreen* screen)
{
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    // move() places the frame's top left; the client area lies inside it at
    // the frame's left and top margins, which move() accounts for itself.
    const int left = area.left() + std::max(0, (area.width() - frame.width()) / 2);
    const int top = area.top() + std::max(0, (area.height() - frame.height()) / 2);
    window.move(left, top);
}

const QScreen* ScreenOfOwner(const QWidget* owner)
{
    if (!owner)
        return QGuiApplication::primaryScreen();
    const QWidget* top = owner->window();
    if (const QScreen* screen = QGuiApplication::screenAt(top->frameGeometry().center()))
        return screen;
    return top->screen();
}

} // namespace orbenza
