// SPDX-License-Identifier: MIT
// dialogs_test.cpp: Qt Test checks of the high-scores window and the About window.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "run_modal.h"
#include "frm_about.h"
#include "frm_data_grid.h"
#include "score_table.h"

using orbenza::frmAbout;
using orbenza::frmDataGrid;
using orbenza::ScoreEntry;
using orbenza::ScoreTable;

namespace {

// An entry whose Name holds the given characters followed by NULs: the form
// of a slot that was never assigned or that came from a file written by
// another program. AssignName would blank-fill instead.
ScoreEntry RawEntry(std::int32_t points, const QString& raw)
{
    ScoreEntry entry;
    entry.Points = points;
    for (qsizetype i = 0; i < raw.size() && i < 20; ++i)
        entry.Name[static_cast<std::size_t>(i)] = raw[i].unicode();
    return entry;
}

QString Element(const char* array, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}

QLabel* Label(const QWidget& window, const QString& name)
{
    return window.findChild<QLabel*>(name);
}

QPushButton* Button(const QWidget& window, const char* name)
{
    return window.findChild<QPushButton*>(QLatin1String(name));
}

// Shows the window and gives it the keyboard, as it would have on screen.
bool ShowActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The rows of pixels that hold ink (pixels far darker than the background),
// grouped into bands of consecutive rows, with the horizontal extent of each.
struct InkBand {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

std::vector<InkBand> InkBands(const QImage& image)
{
    std::vector<InkBand> bands;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        int left = image.width();
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right < 0) {
            inBand = false;
            continue;
        }
        if (!inBand)
            bands.push_back({y, y, left, right});
        InkBand& band = bands.back();
        band.bottom = y;
        band.left = std::min(band.left, left);
        band.right = std::max(band.right, right);
        inBand = true;
    }
    return bands;
}

enum class Which { Scores, About };

// Where a window's frame stands when it is centred in area: the half of the
// room left over on each side, rounded down.
QPoint CentredIn(const QRect& area, const QWidget& window)
{
    const QSize frame = window.frameGeometry().size();
    return area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
}

} // namespace

Q_DECLARE_METATYPE(Which)

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void scoreRows_data();
    void scoreRows();
    void freshTableShowsFifteenEmptyRows();
    void slotsZeroAndSixteenNeverShow();
    void scoreLayout_data();
    void scoreLayout();
    void headingsAreWhiteOnBlack();
    void closeRemovesRowsThenCloses();
    void enterAndEscDoNotPressClose_data();
    void enterAndEscDoNotPressClose();
    void showScoresBuildsAFreshWindowEachTime();

    void dedicationIsLineFeedThenCarriageReturn();
    void dedicationShowsTwoCentredLines();
    void aboutLayout_data();
    void aboutLayout();
    void aboutCloses_data();
    void aboutCloses();
    void showAboutRunsModalAndReleasesTheWindow();

    void windowConventions_data();
    void windowConventions();
    void opensCentredOnTheOwnersScreen_data();
    void opensCentredOnTheOwnersScreen();
};

void DialogsTest::scoreRows_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownScore");

    const QChar nul(u'\0');
    const QString blanks20(20, u' ');
    QTest::newRow("empty entry") << 1 << QString() << 0 << QString() << "0";
    QTest::newRow("short name, NULs after it") << 2 << "Ana" << 350 << "Ana"
                                               << "350";
    QTest::newRow("cut at the first NUL") << 3 << QString("Ana" + QString(nul) + "Bob") << 12 << "Ana"
                                          << "12";
    QTest::newRow("NUL first hides the rest") << 4 << QString(QString(nul) + "Bob") << 7 << QString() << "7";
    QTest::newRow("twenty blanks show blank") << 5 << blanks20 << 0 << blanks20 << "0";
    QTest::newRow("trailing blanks kept")
        << 6 << QString("Ana" + QString(17, u' ')) << 25 << QString("Ana" + QString(17, u' ')) << "25";
    QTest::newRow("twenty characters whole") << 15 << "ABCDEFGHIJKLMNOPQRST" << 1 << "ABCDEFGHIJKLMNOPQRST"
                                             << "1";
    QTest::newRow("negative score") << 8 << "Neg" << -5 << "Neg"
                                    << "-5";
    QTest::newRow("lowest score") << 9 << "Min" << std::numeric_limits<std::int32_t>::min() << "Min"
                                  << "-2147483648";
    QTest::newRow("highest score") << 10 << "Max" << std::numeric_limits<std::int32_t>::max() << "Max"
                                   << "2147483647";
    QTest::newRow("letters beyond Latin-1")
        << 11 << QString::fromUtf8("Đorđe Šćepanović") << 40 << QString::fromUtf8("Đorđe Šćepanović") << "40";
    QTest::newRow("markup shown as typed") << 12 << "<b>Boss</b>" << 90 << "<b>Boss</b>"
                                           << "90";
}

// Each case sits in its own slot among neighbours that all differ, so a row
// that reads the wrong slot shows up as well as a wrong caption.
void DialogsTest::scoreRows()
{
    QFETCH(int, slot);
    QFETCH(QString, name);
    QFETCH(int, points);
    QFETCH(QString, shownName);
    QFETCH(QString, shownScore);

    ScoreTable table;
    for (int k = 1; k <= 15; ++k)
        table[static_cast<std::size_t>(k)] = RawEntry(1000 + k, QStringLiteral("Slot %1").arg(k));
    table[static_cast<std::size_t>(slot)] = RawEntry(points, name);

    frmDataGrid window(table);
    for (int k = 1; k <= 15; ++k) {
        QLabel* n = Label(window, Element("N", k));
        QLabel* r = Label(window, Element("R", k));
        QVERIFY2(n && r, qPrintable(QStringLiteral("row %1 missing").arg(k)));
        const bool isCase = k == slot;
        QCOMPARE(n->text(), isCase ? shownName : QStringLiteral("Slot %1").arg(k));
        QCOMPARE(r->text(), isCase ? shownScore : QString::number(1000 + k));
        // A caption is shown as it stands, never taken for rich text.
        QCOMPARE(n->textFormat(), Qt::PlainText);
    }
}

void DialogsTest::freshTableShowsFifteenEmptyRows()
{
    const ScoreTable table{};
    frmDataGrid window(table);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int k = 1; k <= 15; ++k) {
        QLabel* n = Label(window, Element("N", k));
        QLabel* r = Label(window, Element("R", k));
        QVERIFY(n && r);
        QVERIFY(n->isVisible());
        QVERIFY(r->isVisible());
        QCOMPARE(n->text(), QString());
        QCOMPARE(r->text(), QStringLiteral("0"));
    }
}

void DialogsTest::slotsZeroAndSixteenNeverShow()
{
    ScoreTable table{};
    table[0] = RawEntry(777, QStringLiteral("Zero"));
    table[16] = RawEntry(999, QStringLiteral("Scratch"));
    frmDataGrid window(table);

    QVERIFY(!Label(window, Element("N", 16)));
    QVERIFY(!Label(window, Element("R", 16)));
    for (QLabel* label : window.findChildren<QLabel*>()) {
        QVERIFY2(!label->text().contains(QLatin1String("Scratch")) && label->text() != "999",
                 qPrintable(label->objectName()));
        QVERIFY2(!label->text().contains(QLatin1String("Zero")) && label->text() != "777",
                 qPrintable(label->objectName()));
    }
}

void DialogsTest::scoreLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("alignment"); // horizontal part
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("bold");

    QTest::newRow("Ime") << "Ime" << QRect(2, 0, 121, 17) << int(Qt::AlignLeft) << true << true;
    QTest::newRow("Skor") << "Skor" << QRect(124, 0, 81, 17) << int(Qt::AlignRight) << true << true;
    QTest::newRow("N(0)") << "N(0)" << QRect(2, 88, 121, 17) << int(Qt::AlignLeft) << false << false;
    QTest::newRow("R(0)") << "R(0)" << QRect(124, 88, 81, 17) << int(Qt::AlignRight) << false << false;
    for (int k = 1; k <= 15; ++k) {
        const QString n = Element("N", k);
        const QString r = Element("R", k);
        QTest::newRow(qPrintable(n)) << n << QRect(2, 17 * k, 121, 17) << int(Qt::AlignLeft) << true << false;
        QTest::newRow(qPrintable(r)) << r << QRect(124, 17 * k, 81, 17) << int(Qt::AlignRight) << true << false;
    }
}

void DialogsTest::scoreLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, alignment);
    QFETCH(bool, visible);
    QFETCH(bool, bold);

    frmDataGrid window(ScoreTable{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel* label = Label(window, name);
    QVERIFY(label);
    QCOMPARE(label->geometry(), geometry);
    QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
    QCOMPARE(label->isVisible(), visible);
    QCOMPARE(label->frameShape(), QFrame::Box);
    QCOMPARE(label->lineWidth(), 1);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(label->font().pointSizeF(), 8.25);

    // The Close button sits below the last row.
    QPushButton* close = Button(window, "Command1");
    QVERIFY(close);
    QCOMPARE(close->geometry(), QRect(56, 280, 89, 25));
    QCOMPARE(close->text(), QStringLiteral("Close"));
}

void DialogsTest::headingsAreWhiteOnBlack()
{
    frmDataGrid window(ScoreTable{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const char* name : {"Ime", "Skor"}) {
        QLabel* heading = Label(window, QLatin1String(name));
        QVERIFY(heading);
        const QImage image = heading->grab().toImage();
        int black = 0;
        int white = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(image.pixel(x, y));
                black += grey < 64 ? 1 : 0;
                white += grey > 192 ? 1 : 0;
            }
        }
        // Mostly black ground, with white text on it.
        QVERIFY2(black > image.width() * image.height() * 3 / 4, name);
        QVERIFY2(white > 10, name);
    }
}

void DialogsTest::closeRemovesRowsThenCloses()
{
    frmDataGrid window(ScoreTable{});
    QVERIFY(ShowActive(window));

    QStringList expected;
    QStringList removed;
    for (int k = 1; k <= 15; ++k) {
        for (const char* array : {"N", "R"}) {
            const QString name = Element(array, k);
            expected << name;
            QLabel* label = Label(window, name);
            QVERIFY(label);
            connect(label, &QObject::destroyed, this, [&removed, &window, name] {
                // Every label goes while the window is still up, before it closes.
                removed << (window.isVisible() ? name : name + QStringLiteral(" after closing"));
            });
        }
    }

    QTest::mouseClick(Button(window, "Command1"), Qt::LeftButton);

    QCOMPARE(removed, expected);
    QVERIFY(!window.isVisible());
    // The headings and the templates are part of the window, not of the rows.
    QVERIFY(Label(window, "Ime"));
    QVERIFY(Label(window, "N(0)"));
}

void DialogsTest::enterAndEscDoNotPressClose_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void DialogsTest::enterAndEscDoNotPressClose()
{
    QFETCH(int, key);
    frmDataGrid window(ScoreTable{});
    QVERIFY(ShowActive(window));
    QPushButton* close = Button(window, "Command1");
    QVERIFY(close);
    // The button is the window's only control that takes the focus, which is
    // where a dialog's push button would turn into the default one.
    close->setFocus();
    QCOMPARE(QApplication::focusWidget(), close);
    QSignalSpy pressed(close, &QPushButton::clicked);

    const auto modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(close, Qt::Key(key), modifiers);
    QTest::keyClick(&window, Qt::Key(key), modifiers);

    QCOMPARE(pressed.count(), 0);
    QVERIFY(window.isVisible());
    QVERIFY(Label(window, "N(1)"));
}

void DialogsTest::showScoresBuildsAFreshWindowEachTime()
{
    QWidget mainWindow;
    mainWindow.resize(356, 410);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    ScoreTable table{};
    for (const QString& first : {QStringLiteral("First"), QStringLiteral("Second")}) {
        table[1] = RawEntry(100, first);
        QPointer<QWidget> opened;
        bool isScores = false;
        QWidget* parent = nullptr;
        QString shownFirst;
        int visibleRows = 0;
        const bool closed = RunModal([&] { orbenza::ShowScores(table, &mainWindow); },
                                     [&](QWidget* window) {
                                         opened = window;
                                         isScores = qobject_cast<frmDataGrid*>(window) != nullptr;
                                         parent = window->parentWidget();
                                         if (QLabel* n1 = Label(*window, "N(1)"))
                                             shownFirst = n1->text();
                                         for (int k = 1; k <= 15; ++k) {
                                             QLabel* n = Label(*window, Element("N", k));
                                             QLabel* r = Label(*window, Element("R", k));
                                             visibleRows += n && r && n->isVisible() && r->isVisible();
                                         }
                                         if (QPushButton* close = Button(*window, "Command1"))
                                             QTest::mouseClick(close, Qt::LeftButton);
                                     });
        QVERIFY2(closed, "the window did not close by its Close button");
        QVERIFY(isScores);
        QCOMPARE(parent, &mainWindow);
        QCOMPARE(shownFirst, first);
        QCOMPARE(visibleRows, 15);
        // Released on return: nothing of it is left for the next opening.
        QVERIFY(!opened);
        QVERIFY(mainWindow.findChildren<frmDataGrid*>().isEmpty());
    }
}

void DialogsTest::dedicationIsLineFeedThenCarriageReturn()
{
    frmAbout about;
    QLabel* lbl = Label(about, "lbl");
    QVERIFY(lbl);
    const QString expected =
        QStringLiteral("To my son Dovrin") + QChar(10) + QChar(13) + QStringLiteral(" and other kids!");
    QCOMPARE(expected.size(), 34);
    QCOMPARE(lbl->text(), expected);
}

// The label breaks at the line feed; the carriage return after it must not
// turn into a glyph, nor into a second break that would push the rest of the
// text into a third line below the label's two.
void DialogsTest::dedicationShowsTwoCentredLines()
{
    frmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QLabel* lbl = Label(about, "lbl");
    QVERIFY(lbl);
    const QImage image = lbl->grab().toImage();
    const std::vector<InkBand> bands = InkBands(image);
    QCOMPARE(bands.size(), std::size_t{2});

    const QFontMetrics metrics(lbl->font());
    // Both lines whole inside the label, the second one line below the first
    // rather than two (the ascenders of the second line may stand a pixel or
    // two above the capitals of the first).
    QVERIFY(bands[0].top > 0);
    QVERIFY(bands[1].bottom < image.height() - 1);
    const int lineStep = bands[1].top - bands[0].top;
    QVERIFY2(std::abs(lineStep - metrics.lineSpacing()) <= 3,
             qPrintable(QStringLiteral("lines %1 px apart").arg(lineStep)));

    const int blank = metrics.horizontalAdvance(u' ');
    const QString lines[] = {QStringLiteral("To my son Dovrin"), QStringLiteral("and other kids!")};
    for (std::size_t i = 0; i < 2; ++i) {
        const InkBand& band = bands[i];
        const int inkWidth = band.right - band.left + 1;
        // No extra glyph: the ink is no wider than the words themselves.
        QVERIFY2(inkWidth <= metrics.horizontalAdvance(lines[i]) + 2,
                 qPrintable(QStringLiteral("line %1 is %2 px wide").arg(i + 1).arg(inkWidth)));
        // Centred. The second line begins with a blank, and the carriage
        // return is drawn as one more, so its words sit up to a blank's width
        // right of the middle.
        const double offset = (band.left + band.right + 1) / 2.0 - image.width() / 2.0;
        QVERIFY2(offset > -2.0 && offset < (i == 0 ? 2.0 : blank + 2.0),
                 qPrintable(QStringLiteral("line %1 off centre by %2 px").arg(i + 1).arg(offset)));
    }
}

void DialogsTest::aboutLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("picIcon") << "picIcon" << QRect(80, 0, 30, 30);
    QTest::newRow("lblTitle") << "lblTitle" << QRect(8, 40, 187, 23);
    QTest::newRow("lbl") << "lbl" << QRect(8, 64, 185, 38);
    QTest::newRow("cmdOK") << "cmdOK" << QRect(56, 112, 84, 23);
}

void DialogsTest::aboutLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    frmAbout about;
    QWidget* control = about.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
}

void DialogsTest::aboutCloses_data()
{
    QTest::addColumn<int>("key"); // 0: a click on OK
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("click on OK") << 0;
}

void DialogsTest::aboutCloses()
{
    QFETCH(int, key);
    frmAbout about;
    QVERIFY(ShowActive(about));
    QPushButton* ok = Button(about, "cmdOK");
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QSignalSpy pressed(ok, &QPushButton::clicked);

    if (key == 0) {
        QTest::mouseClick(ok, Qt::LeftButton);
    } else {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &about;
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }

    // Each of them presses OK, and OK closes the window.
    QCOMPARE(pressed.count(), 1);
    QVERIFY(!about.isVisible());
}

void DialogsTest::showAboutRunsModalAndReleasesTheWindow()
{
    QWidget mainWindow;
    mainWindow.resize(356, 410);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    QString firstText;
    for (int opening = 1; opening <= 2; ++opening) {
        QPointer<QWidget> opened;
        bool isAbout = false;
        QWidget* parent = nullptr;
        QString text;
        bool hasPicture = false;
        const bool closed = RunModal([&] { orbenza::ShowAbout(&mainWindow); },
                                     [&](QWidget* window) {
                                         opened = window;
                                         isAbout = qobject_cast<frmAbout*>(window) != nullptr;
                                         parent = window->parentWidget();
                                         if (QLabel* lbl = Label(*window, "lbl"))
                                             text = lbl->text();
                                         if (QLabel* pic = Label(*window, "picIcon"))
                                             hasPicture = !pic->pixmap().isNull();
                                         QTest::keyClick(window, Qt::Key_Escape);
                                     });
        QVERIFY2(closed, "the window did not close on Esc");
        QVERIFY(isAbout);
        QCOMPARE(parent, &mainWindow);
        QCOMPARE(text.size(), 34);
        QVERIFY(hasPicture);
        if (opening == 1)
            firstText = text;
        QCOMPARE(text, firstText);
        QVERIFY(!opened);
    }
}

void DialogsTest::windowConventions_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("client");
    QTest::newRow("high scores") << Which::Scores << "Orbenza - High Scores " << QSize(206, 314);
    QTest::newRow("about") << Which::About << "Orbenza - About" << QSize(202, 146);
}

void DialogsTest::windowConventions()
{
    QFETCH(Which, which);
    QFETCH(QString, title);
    QFETCH(QSize, client);
    // Declared first so that it outlives the window it parents below.
    QWidget mainWindow;
    const ScoreTable table{};
    auto make = [&](QWidget* parent) -> std::unique_ptr<QDialog> {
        if (which == Which::Scores)
            return std::make_unique<frmDataGrid>(table, parent);
        return std::make_unique<frmAbout>(parent);
    };

    // On its own the window opens in the middle of the screen.
    std::unique_ptr<QDialog> window = make(nullptr);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->size(), client);
    QCOMPARE(window->minimumSize(), client);
    QCOMPARE(window->maximumSize(), client);
    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(window->windowType(), Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    const QImage icon = QIcon(QStringLiteral(":/window_icon.png")).pixmap(32).toImage();
    QVERIFY(!icon.isNull());
    QCOMPARE(window->windowIcon().pixmap(32).toImage(), icon);
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    QVERIFY2((window->frameGeometry().center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centre at %1,%2")
                            .arg(window->frameGeometry().center().x())
                            .arg(window->frameGeometry().center().y())));
    window.reset();

    // Over the main window it still opens in the middle of the screen, and
    // stays a window of its own that belongs to the main window.
    mainWindow.setGeometry(40, 30, 356, 410);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    window = make(&mainWindow);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->isWindow());
    QCOMPARE(window->parentWidget(), &mainWindow);
    QCOMPARE(window->frameGeometry().topLeft(), CentredIn(mainWindow.screen()->availableGeometry(), *window));
}

void DialogsTest::opensCentredOnTheOwnersScreen_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QPoint>("offset"); // of the main window from its screen's corner
    QTest::newRow("high scores, main window at the top left") << Which::Scores << QPoint(40, 30);
    QTest::newRow("high scores, main window at the bottom right") << Which::Scores << QPoint(600, 300);
    QTest::newRow("about, main window at the top left") << Which::About << QPoint(40, 30);
    QTest::newRow("about, main window at the bottom right") << Which::About << QPoint(600, 300);
}

void DialogsTest::opensCentredOnTheOwnersScreen()
{
    // Opened from the toolbar, each window comes up modal over the main
    // window and centred on the screen the main window is on, whichever
    // screen that is and wherever on it the main window stands. With two
    // screens (tests/ui/two_screens.json) the main window is on the second,
    // which is neither the primary one nor of the primary's size.
    QFETCH(Which, which);
    QFETCH(QPoint, offset);
    QScreen* screen = QGuiApplication::screens().constLast();
    QWidget mainWindow;
    mainWindow.setGeometry(QRect(screen->geometry().topLeft() + offset, QSize(356, 410)));
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QCOMPARE(mainWindow.screen(), screen);

    QRect frame;
    QPoint expected;
    QScreen* openedOn = nullptr;
    QWidget* owner = nullptr;
    bool modal = false;
    const ScoreTable table{};
    const bool ran = RunModal(
        [&] {
            if (which == Which::Scores)
                orbenza::ShowScores(table, &mainWindow);
            else
                orbenza::ShowAbout(&mainWindow);
        },
        [&](QWidget* window) {
            frame = window->frameGeometry();
            expected = CentredIn(screen->availableGeometry(), *window);
            openedOn = window->screen();
            owner = window->parentWidget();
            modal = window->isModal() && window->windowModality() == Qt::ApplicationModal;
            window->close();
        });
    QVERIFY(ran);
    QCOMPARE(owner, &mainWindow);
    QVERIFY(modal);
    QCOMPARE(openedOn, screen);
    QVERIFY2(frame.topLeft() == expected,
             qPrintable(QStringLiteral("frame at %1,%2, not %3,%4 on a screen at %5,%6 of %7 x %8")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(expected.x())
                            .arg(expected.y())
                            .arg(screen->availableGeometry().x())
                            .arg(screen->availableGeometry().y())
                            .arg(screen->availableGeometry().width())
                            .arg(screen->availableGeometry().height())));
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
