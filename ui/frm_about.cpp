// SPDX-License-Identifier: MIT
// frm_about.cpp: the About window's controls, its dedication and its OK button.
#include "frm_about.h"

#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

#include "window_placement.h"

namespace orbenza {

namespace {

QFont TimesNewRoman(qreal pointSize)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

QLabel* CentredBlackLabel(QWidget* parent, const QString& name, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

} // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Orbenza - About"));
    setWindowIcon(QIcon(QStringLiteral(":/window_icon.png")));
    setFixedSize(202, 146);

    // The picture box takes the size of its picture, a 30 x 30 ball.
    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    const QPixmap ball(QStringLiteral(":/about_ball.png"));
    picIcon->setPixmap(ball);
    picIcon->setGeometry(80, 0, ball.width(), ball.height());

    QFont titleFont = TimesNewRoman(12);
    titleFont.setUnderline(true);
    lblTitle = CentredBlackLabel(this, QStringLiteral("lblTitle"), titleFont);
    lblTitle->setText(tr("Orbenza for Windows"));
    lblTitle->setGeometry(8, 40, 187, 23);

    lbl = CentredBlackLabel(this, QStringLiteral("lbl"), TimesNewRoman(11.25));
    lbl->setGeometry(8, 64, 185, 38);

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(56, 112, 84, 23);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    Form_Load();
}

void frmAbout::Form_Load()
{
    // The line break is a line feed followed by a carriage return, in that
    // order, and stays so. The label breaks the line at the line feed and
    // draws the carriage return as a blank, so the second line keeps its
    // place and no third line appears.
    lbl->setText(tr("To my son Dovrin") + QChar(u'\n') + QChar(u'\r') + tr(" and other kids!"));
}

void frmAbout::cmdOK_Click()
{
    close();
}

void frmAbout::showEvent(QShowEvent* event)
{
    // Without this the toolkit would put the window over its parent. Each
    // opening is a new instance, so this runs once, before it first appears.
    if (!event->spontaneous())
        CentreOnScreen(*this, ScreenOfOwner(parentWidget()));
    QDialog::showEvent(event);
}

void frmAbout::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on its own; going through the button keeps Esc
    // and a click on OK one and the same action.
    if (event->matches(QKeySequence::Cancel)) {
        cmdOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowAbout(QWidget* parent)
{
    // Held by a QPointer: should the parent go while the window is open, it
    // takes the window with it, and the delete below must not run twice.
    QPointer<frmAbout> window = new frmAbout(parent);
    window->exec();
    delete window.data();
}

} // namespace orbenza
