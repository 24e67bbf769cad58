// SPDX-License-Identifier: MIT
// first_frame.h: ends a start-up benchmark's program once its window has painted its first frame, and says when that was.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <cstdio>
#include <ctime>

// Watches a top-level window for its first paint event and then quits the
// event loop. The window's own paint event opens its frame: the toolkit
// paints the window, then each child over it, then flushes the backing store
// to the screen, all in the one call that delivered the event. A quit queued
// from there runs only once that call has returned, so the program ends with
// its first whole frame on the screen and nothing later.
//
// At that moment it prints one line to standard output for
// bench/startup_runner.cpp: "first-frame NS KIB", the CLOCK_MONOTONIC time
// in nanoseconds and the peak resident set so far (VmHWM) in KiB, so that
// the runner can tell start-up apart from the teardown after it.
class QuitAtFirstFrame : public QObject {
public:
    explicit QuitAtFirstFrame(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !Seen) {
            Seen = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first-frame %lld %ld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, peakResidentKiB());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static long peakResidentKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        return -1;
    }

    bool Seen = false;
};
