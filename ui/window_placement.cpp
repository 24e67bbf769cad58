// window_placement.cpp: centring windows on a screen, the same way for the main window and its dialogs.
#include "window_placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace orbenza {

void CentreOnScreen(QWidget& window, QScreen* screen)
{
    if (!screen)
        return;
    // A move onto another screen changes the window's screen on the way, and
    // Qt 6.8 (not 6.4) answers a change of screen, outside Windows, by giving
    // the widget the position its native window has at that moment, which is
    // still the old one: a window that exists but is not shown yet, as a
    // dialog is in its first showEvent, would stay where it was created, on
    // the screen it was created on. Changed beforehand, on its own, the
    // screen is the right one already when the move comes.
    window.setScreen(screen);
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    // move() places the frame's top left; the client area lies inside it at
    // the frame's left and top margins, which move() accounts for itself.
    const int left = area.left() + std::max(0, (area.width() - frame.width()) / 2);
    const int top = area.top() + std::max(0, (area.height() - frame.height()) / 2);
    window.move(left, top);
}

QScreen* ScreenOfOwner(const QWidget* owner)
{
    if (!owner)
        return QGuiApplication::primaryScreen();
    const QWidget* top = owner->window();
    if (QScreen* screen = QGuiApplication::screenAt(top->frameGeometry().center()))
        return screen;
    return top->screen();
}

} // namespace orbenza
