// SPDX-License-Identifier: MIT
// startup_floor.cpp: the toolkit's floor for start-up: an empty QMainWindow of the game's size, ended at its first painted frame.
// With --text it shows one line of text, so that the floor sets up fonts as the game does (the Windows
// start-up benchmark, bench/wine_startup.sh, compares against that).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "first_frame.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    // Form1::ClientWidth x Form1::ClientHeight; this program links nothing of the game.
    window.setFixedSize(356, 410);
    if (app.arguments().contains(QStringLiteral("--text")))
        window.setCentralWidget(new QLabel(QStringLiteral("Orbenza for Windows"), &window));
    QuitAtFirstFrame quit(window);
    window.show();
    return app.exec();
}
