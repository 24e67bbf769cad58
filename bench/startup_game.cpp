// SPDX-License-Identifier: MIT
// startup_game.cpp: the game's start-up as main() does it, ended at the main window's first painted frame.
#include <QApplication>

#include <cstdio>

#include "first_frame.h"
#include "form1.h"

int main(int argc, char* argv[])
{
    // The same steps as ui/main.cpp, but for the message box on failure.
    QApplication app(argc, argv);
    Form1::prepareApplication();

    Form1 form;
    QString error;
    if (!form.load(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    QuitAtFirstFrame quit(form);
    form.show();
    return app.exec();
}
