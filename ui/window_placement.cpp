// SPDX-License-Identifier: MIT
// window_placement.cpp: centring windows on a screen, the same way for the main window and its dialogs.
#include "window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace orbenza {

namespace {

// The top left corner of a frame of that size centred in area; a frame
// larger than the area keeps its corner inside it.
QPoint CentredCorner(QRect area, QSize frame)
{
    return {area.left() + std::max(0, (area.width() - frame.width()) / 2),
            area.top() + std::max(0, (area.height() - frame.height()) / 2)};
}

// An X11 window manager frames a window only as it maps it, and says how
// thick the frame is only then: what was centred before was the client
// area, with the frame hanging over to the right and below by its margins
// (the title bar most). At its first exposure the window is framed; if its
// frame is not what it was when it was centred, it is centred once more,
// frame and all. Where the frame was known from the start (Windows), or
// there is none (no window manager), nothing moves.
// It only filters events and has no signals, slots or properties: no meta-object.
class FrameWatch : public QObject { // clazy:exclude=missing-qobject-macro
public:
    static constexpr const char* Name = "orbenza-frame-watch";

    FrameWatch(QWindow& window, QScreen* screen) : QObject(&window), Screen(screen), Assumed(window.frameMargins())
    {
        setObjectName(QLatin1String(Name));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            deleteLater();
            const QMargins framed = window->frameMargins();
            if (Screen && framed != Assumed)
                window->setFramePosition(CentredCorner(Screen->availableGeometry(), window->size().grownBy(framed)));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QScreen> Screen;
    QMargins Assumed;
};

} // namespace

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
    // move() places the frame's top left; the client area lies inside it at
    // the frame's left and top margins, which move() accounts for itself.
    window.move(CentredCorner(screen->availableGeometry(), window.frameGeometry().size()));
    QWindow* native = window.windowHandle();
    if (native && !native->isExposed()
        && !native->findChild<QObject*>(QLatin1String(FrameWatch::Name), Qt::FindDirectChildrenOnly))
        new FrameWatch(*native, screen);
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
