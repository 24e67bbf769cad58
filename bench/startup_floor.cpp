// startup_floor.cpp: the toolkit's floor for start-up: an empty QMainWindow of the game's size, ended at its first painted frame.
#include <QApplication>
#include <QMainWindow>

#include "first_frame.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    // Form1::ClientWidth x Form1::ClientHeight; this program links nothing of the game.
    window.setFixedSize(356, 410);
    QuitAtFirstFrame quit(window);
    window.show();
    return app.exec();
}
