// main.cpp: starts the game in its main window, or says why it cannot.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "form1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
    return app.exec();
}
