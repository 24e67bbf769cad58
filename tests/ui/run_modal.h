// SPDX-License-Identifier: MIT
// run_modal.h: runs a modal window from a test and acts on it from inside its event loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Calls open(), which runs a modal window, and calls whileOpen on that window
// from inside its event loop once it is up; whileOpen is expected to close it.
// Should the window stay open, a watchdog closes it after a few seconds so
// that the test fails instead of hanging. True when whileOpen ran and the
// window closed in time.
inline bool RunModal(const std::function<void()>& open, const std::function<void(QWidget*)>& whileOpen)
{
    bool acted = false;
    bool timedOut = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (acted)
            return;
        if (QWidget* window = QApplication::activeModalWidget()) {
            acted = true;
            whileOpen(window);
        }
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        if (QWidget* window = QApplication::activeModalWidget())
            window->close();
    });
    poll.start();
    watchdog.start(5000);
    open();
    return acted && !timedOut;
}
