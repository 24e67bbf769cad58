// SPDX-License-Identifier: MIT
// frm_data_grid.cpp: the high-scores window, its rows built from templates and its Close button.
#include "frm_data_grid.h"

#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

#include "window_placement.h"

namespace orbenza {

namespace {

constexpr int ClientWidth = 206;
constexpr int ClientHeight = 314;
constexpr int RowHeight = 17;
constexpr int NameLeft = 2;
constexpr int NameWidth = 121;
constexpr int ScoreLeft = 124;
constexpr int ScoreWidth = 81;
constexpr int TemplateTop = 88;

QString ElementName(const char* array, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}

// A label with a single-line border. Names and scores are shown literally:
// a player may well call himself "<b>Boss</b>", and automatic rich-text
// detection would turn that into markup.
QLabel* BorderedLabel(QWidget* parent, const QString& name, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A new element of a label array, made from its template the way the rows
// expect: same size, border, alignment, font and colours, and hidden until
// the caller has put it in place.
QLabel* LoadElement(const QLabel& element0, const char* array, int index)
{
    auto* label = new QLabel(element0.parentWidget());
    label->setObjectName(ElementName(array, index));
    label->resize(element0.size());
    label->setFrameStyle(element0.frameStyle());
    label->setLineWidth(element0.lineWidth());
    label->setAlignment(element0.alignment());
    label->setTextFormat(element0.textFormat());
    label->setFont(element0.font());
    label->setPalette(element0.palette());
    label->setForegroundRole(element0.foregroundRole());
    label->setBackgroundRole(element0.backgroundRole());
    label->setAutoFillBackground(element0.autoFillBackground());
    label->hide();
    return label;
}

} // namespace

frmDataGrid::frmDataGrid(const ScoreTable& table, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Orbenza - High Scores "));
    setWindowIcon(QIcon(QStringLiteral(":/window_icon.png")));
    setFixedSize(ClientWidth, ClientHeight);

    // The window's regular font; the rows use it as it is, the headings in bold.
    // Where MS Sans Serif is missing, Liberation Sans comes closer to its
    // widths than the generic sans-serif face (DejaVu Sans runs about an
    // eighth wider), so that a name of twenty letters still fits its label.
    QFont regular;
    regular.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    regular.setStyleHint(QFont::SansSerif);
    regular.setPointSizeF(8.25);
    setFont(regular);
    QFont bold = regular;
    bold.setBold(true);

    // The headings: window colour on button-text colour (white on black in
    // the usual scheme). Taking them as roles keeps them right in any colour
    // scheme, and leaves the border line in the ordinary text colour.
    Ime = BorderedLabel(this, QStringLiteral("Ime"), Qt::AlignLeft);
    Ime->setText(tr("Name"));
    Ime->setGeometry(NameLeft, 0, NameWidth, RowHeight);
    Skor = BorderedLabel(this, QStringLiteral("Skor"), Qt::AlignRight);
    Skor->setText(tr("Score"));
    Skor->setGeometry(ScoreLeft, 0, ScoreWidth, RowHeight);
    for (QLabel* heading : {Ime, Skor}) {
        heading->setFont(bold);
        heading->setForegroundRole(QPalette::Base);
        heading->setBackgroundRole(QPalette::ButtonText);
        heading->setAutoFillBackground(true);
    }

    N[0] = BorderedLabel(this, ElementName("N", 0), Qt::AlignLeft);
    N[0]->setGeometry(NameLeft, TemplateTop, NameWidth, RowHeight);
    N[0]->hide();
    R[0] = BorderedLabel(this, ElementName("R", 0), Qt::AlignRight);
    R[0]->setGeometry(ScoreLeft, TemplateTop, ScoreWidth, RowHeight);
    R[0]->hide();

    // Neither default nor cancel: a stray Enter must not close the table.
    // A push button in a dialog becomes the default while it has the focus
    // unless autoDefault is off, and this is the only control that takes it.
    Command1 = new QPushButton(tr("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(56, 280, 89, 25);
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    connect(Command1, &QPushButton::clicked, this, &frmDataGrid::Command1_Click);

    Form_Load(table);
}

void frmDataGrid::Form_Load(const ScoreTable& table)
{
    for (int row = 1; row <= Rows; ++row) {
        N[row] = LoadElement(*N[0], "N", row);
        N[row]->move(NameLeft, RowHeight * row);
        N[row]->show();
        R[row] = LoadElement(*R[0], "R", row);
        R[row]->move(ScoreLeft, RowHeight * row);
        R[row]->show();
        const ScoreEntry& entry = table[static_cast<std::size_t>(row)];
        N[row]->setText(DisplayName(entry));
        R[row]->setText(QString::number(entry.Points));
    }
}

void frmDataGrid::Command1_Click()
{
    for (int i = 0; i < Rows; ++i) {
        delete N[i + 1];
        N[i + 1] = nullptr;
        delete R[i + 1];
        R[i + 1] = nullptr;
    }
    close();
}

void frmDataGrid::showEvent(QShowEvent* event)
{
    // Without this the toolkit would put the window over its parent. Each
    // opening is a new instance, so this runs once, before it first appears.
    if (!event->spontaneous())
        CentreOnScreen(*this, ScreenOfOwner(parentWidget()));
    QDialog::showEvent(event);
}

void frmDataGrid::keyPressEvent(QKeyEvent* event)
{
    // QDialog rejects on Esc as if every dialog had a cancel button; this
    // one has none, so the key is taken and does nothing. The close box
    // still closes the window.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowScores(const ScoreTable& table, QWidget* parent)
{
    // Held by a QPointer: should the parent go while the window is open, it
    // takes the window with it, and the delete below must not run twice.
    QPointer<frmDataGrid> window = new frmDataGrid(table, parent);
    window->exec();
    delete window.data();
}

} // namespace orbenza
