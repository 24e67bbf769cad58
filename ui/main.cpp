// main.cpp: starts the game in its main window, or says why it cannot.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

#include "form1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The About and high-score windows carry the same icon as the main window.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/window_icon.png")));
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.orbenza.Orbenza"));

    Form1 form;
    QString error;
    if (!form.load(&error)) {
        // A missing picture or an unreadable score file: say which and why,
        // and end before the window shows half a board.
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, Form1::tr("Orbenza for Windows"), error);
        return 1;
    }
    form.show();
    return app.exec();
}
