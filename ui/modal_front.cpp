// modal_front.cpp: the watcher that raises and activates the open modal window again.
#include "modal_front.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orbenza {

namespace {

class ModalInFront : public QObject {
public:
    explicit ModalInFront(QWidget& window)
        : QObject(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            bringModalBack(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    static void bringModalBack(QWidget* window)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == window || !modal->isVisible())
            return;
        // Deferred: the activation is still being handed out (the window
        // manager's focus change under X11, the compositor's configure on
        // Wayland), and a request made in the middle of it may be undone by
        // its end. The dialog may have closed in between; then nothing is
        // left to bring back.
        QTimer::singleShot(0, modal, [dialog = QPointer<QWidget>(modal)] {
            if (!dialog || !dialog->isVisible() || QApplication::activeModalWidget() != dialog)
                return;
            // raise() restacks it under X11; activateWindow() asks for the
            // focus (_NET_ACTIVE_WINDOW under X11, xdg-activation on Wayland,
            // where raising is the compositor's business alone).
            dialog->raise();
            dialog->activateWindow();
        });
    }
};

} // namespace

void KeepModalInFront(QWidget& window)
{
    new ModalInFront(window);
}

} // namespace orbenza
