// SPDX-License-Identifier: MIT
// main.cpp: starts the game in its main window, or says why it cannot.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "desktop_platform.h"
#include "display_check.h"
#include "form1.h"

int main(int argc, char* argv[])
{
    // Without a display the toolkit would end in a fatal message and a core
    // dump; say so in the game's own words instead, before it tries.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString noDisplay = orbenza::NoDisplayLine(orbenza::ProcessDisplayEnvironment(), arguments);
    if (!noDisplay.isEmpty()) {
        // Nothing is left to tell the player if stderr itself fails.
        static_cast<void>(std::fprintf(stderr, "%s\n", noDisplay.toLocal8Bit().constData()));
        return 1;
    }
    // The desktop's best platform for the game, unless the player chose one.
    orbenza::ChoosePlatform(arguments);
    // A display that is named but does not answer shows only as the toolkit
    // starts its platform.
    auto guard = std::make_unique<orbenza::PlatformStartGuard>();
    QApplication app(argc, argv);
    guard.reset();
    Form1::prepareApplication();

    Form1 form;
    QString error;
    if (!form.load(&error)) {
        // A missing picture or an unreadable score file: say which and why,
        // and end before the window shows half a board.
        // A failed write to stderr leaves the box below to say it.
        static_cast<void>(std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData()));
        // The message holds file names and the system's reasons: plain text.
        QMessageBox box(QMessageBox::Critical, Form1::tr("Orbenza for Windows"), error);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    form.show();
    const int status = app.exec();
    // Qt 6.4's Wayland platform now and then hangs in its own teardown: the
    // main thread waits in the display's destructor for its event thread,
    // which waits in libwayland for a read that never comes; the window is
    // gone, the process stays. The game has nothing left to do at this point
    // (the score file is written when a game ends, never at exit), so on
    // Wayland it ends here with its output flushed and without the toolkit's
    // teardown; the compositor cleans up after the connection closes. A
    // sanitizer build then runs no leak check for this process.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::cout.flush();
        std::cerr.flush();
        static_cast<void>(std::fflush(nullptr));
        std::_Exit(status);
    }
    return status;
}
