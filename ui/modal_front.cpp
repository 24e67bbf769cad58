// SPDX-License-Identifier: MIT
// modal_front.cpp: the watcher that raises and activates the open modal window again.
#include "modal_front.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace orbenza {

namespace {

// It only filters events and has no signals, slots or properties: no meta-object.
class ModalInFront : public QObject { // clazy:exclude=missing-qobject-macro
public:
    explicit ModalInFront(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == Watched) {
            // The dialog shown anew has the focus: the remap is over.
            if (event->type() == QEvent::FocusIn)
                endRemap();
        } else if (event->type() == QEvent::WindowActivate) {
            bringModalBack(static_cast<QWidget*>(watched));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void bringModalBack(QWidget* window)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == window || !modal->isVisible() || Remapping)
            return;
        // Deferred: the activation is still being handed out (the window
        // manager's focus change under X11, the compositor's configure on
        // Wayland), and a request made in the middle of it may be undone by
        // its end. The dialog may have closed in between; then nothing is
        // left to bring back.
        QTimer::singleShot(0, modal, [this, dialog = QPointer<QWidget>(modal)] {
            if (!dialog || !dialog->isVisible() || QApplication::activeModalWidget() != dialog)
                return;
            if (QGuiApplication::platformName() == QLatin1String("wayland")) {
                remap(*dialog);
                return;
            }
            // raise() restacks it under X11; activateWindow() asks for the
            // focus (_NET_ACTIVE_WINDOW under X11).
            dialog->raise();
            dialog->activateWindow();
        });
    }

    // A Wayland client cannot restack its windows, and a compositor may
    // answer a request for the focus by no more than a mark on the window
    // (sway does so by default). What every compositor does put in front
    // with the focus is a window that appears: so the dialog's surface is
    // taken off the screen and put back, while the dialog itself stays
    // shown, modal and in its exec(), with its size, contents and focus
    // widget. Setting WA_DontShowOnScreen on a shown widget unmaps its native
    // window and leaves the widget shown and modal (QDialog::hide() would end
    // exec()); with the attribute cleared again, showing the dialog's QWindow
    // maps it anew: Qt 6.4 by way of the widget's own show, which hands the
    // dialog a second show event (its centring on the screen runs again, to
    // the same place), Qt 6.8 by the native window alone.
    void remap(QWidget& dialog)
    {
        QWindow* native = dialog.windowHandle();
        if (!native)
            return;
        // Between the surface going and coming back the compositor may hand
        // the focus to the main window once more; that activation is the
        // remap's own and must not start another. It comes before the
        // dialog's own, which ends the guard; a compositor that never
        // focuses the dialog again ends it by the timer.
        Remapping = true;
        native->installEventFilter(this);
        Watched = native;
        dialog.setAttribute(Qt::WA_DontShowOnScreen, true);
        dialog.setAttribute(Qt::WA_DontShowOnScreen, false);
        native->setVisible(true);
        // The timer of an earlier remap that ended by the focus must not end
        // this one.
        QTimer::singleShot(RemapGuardMs, this, [this, round = ++Round] {
            if (round == Round)
                endRemap();
        });
    }

    void endRemap()
    {
        if (Watched)
            Watched->removeEventFilter(this);
        Watched = nullptr;
        Remapping = false;
    }

    static constexpr int RemapGuardMs = 1000;
    bool Remapping = false;
    unsigned Round = 0;
    QPointer<QWindow> Watched;
};

} // namespace

void KeepModalInFront(QWidget& window)
{
    new ModalInFront(window);
}

} // namespace orbenza
