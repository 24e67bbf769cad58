// SPDX-License-Identifier: MIT
// form1_test.cpp: Qt Test checks of the main window: start-up, layout, commands, name prompt, drag and drop, end of game.
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif
#include <string>
#include <vector>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "run_modal.h"
#include "form1.h"
#include "frm_about.h"
#include "frm_data_grid.h"
#include "score_table.h"

namespace {

QString Element(const char* array, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}

QLabel* Cell(const Form1& form, int n)
{
    return form.findChild<QLabel*>(Element("Image2", n));
}

QLabel* Preview(const Form1& form, int slot)
{
    return form.findChild<QLabel*>(Element("Tree", slot));
}

QLabel* Panel(const Form1& form, int k)
{
    return form.findChild<QLabel*>(Element("Panels", k));
}

// The number of the cell picture a label shows (1..9), 0 for none of them.
int CellPictureOf(const Form1& form, const QLabel* label)
{
    const qint64 key = label->pixmap().cacheKey();
    for (int k = 1; k <= 9; ++k)
        if (form.pictures().cell(k).cacheKey() == key)
            return k;
    return 0;
}

int Shows(const Form1& form, int cell)
{
    return CellPictureOf(form, Cell(form, cell));
}

int BallCount(const Form1& form)
{
    int balls = 0;
    for (int n = 1; n <= 81; ++n)
        balls += Shows(form, n) >= 1 && Shows(form, n) <= 7;
    return balls;
}

// Puts exactly the given balls on the board of a running game and the given
// colours in the preview, through the game's fields and the window's view,
// as a game could have left them. The free list holds the empty cells in
// ascending order.
void Arrange(Form1& form, const std::map<int, int>& balls, std::array<int, 3> next = {1, 2, 3})
{
    orbenza::Game& game = form.game();
    game.NewGame();
    game.FreeCount = 0;
    for (int n = 1; n <= 81; ++n) {
        const auto at = static_cast<std::size_t>(n);
        const auto ball = balls.find(n);
        if (ball != balls.end()) {
            game.Board[at] = static_cast<std::int16_t>(ball->second);
            form.ShowBall(n, ball->second);
        } else {
            game.Board[at] = 0;
            form.ShowEmpty(n);
            game.FreeCells[static_cast<std::size_t>(++game.FreeCount)] = static_cast<std::int16_t>(n);
        }
    }
    for (int k = 1; k <= 3; ++k) {
        game.NextColours[static_cast<std::size_t>(k)] =
            static_cast<std::int16_t>(next[static_cast<std::size_t>(k - 1)]);
        form.ShowPreview(k, next[static_cast<std::size_t>(k - 1)]);
    }
}

// A colouring of the board in which no two cells that touch, in any of the
// four directions, share a colour: no run of more than three can form on it.
int PatternColour(int n)
{
    const int row = (n - 1) / 9;
    const int column = (n - 1) % 9;
    return (row * 3 + column) % 7 + 1;
}

// Copies the sixteen pictures into dir/icons.
bool CopyIcons(const QString& from, const QString& dir)
{
    if (!QDir(dir).mkpath(QStringLiteral("icons")))
        return false;
    for (const QString& name : QDir(from).entryList({QStringLiteral("*.ico")}, QDir::Files))
        if (!QFile::copy(from + QLatin1Char('/') + name, dir + QStringLiteral("/icons/") + name))
            return false;
    return true;
}

// The main window, with the toolkit's part in a drag played by the test.
// Offscreen, QDrag::exec ends at once and no drag can run, so the drag events
// a test sends name no source; DragSource is what the toolkit would report
// as the source of the drag in progress (none when the drag is another
// program's).
class TestForm : public Form1 {
public:
    const QObject* DragSource = nullptr;

    // Hands an event to the window's filter as if the toolkit had delivered
    // it to `watched`, which the toolkit itself may not do.
    bool deliver(QObject* watched, QEvent* event) { return eventFilter(watched, event); }

protected:
    const QObject* dragSourceOf(const QDropEvent&) const override { return DragSource; }
};

// The events a drag raises on the window, in the order the toolkit raises
// them: an enter when the pointer first comes over the window, a move at
// every position, the drop on release only while the last move was
// accepted, otherwise a leave. The window then routes each to its widgets.
// The drag is the window's own, from `source`, unless the test names
// another source.
class WindowDrag {
public:
    WindowDrag(TestForm& form, int source) : Form(form), Drag(form.makeDrag(source)), Window(form.windowHandle())
    {
        form.DragSource = Drag->source();
    }
    // A drag the window did not start: `mime` as its data, `from` the widget
    // the toolkit names as its source.
    WindowDrag(TestForm& form, std::unique_ptr<QMimeData> mime, const QObject* from)
        : Form(form), Foreign(std::move(mime)), Window(form.windowHandle())
    {
        form.DragSource = from;
    }

    // A test that stopped half-way still ends the drag, so that the window
    // does not keep a drag target for the next one.
    ~WindowDrag()
    {
        if (Entered && !Released) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(Window, &leave);
        }
        Form.DragSource = nullptr;
    }
    WindowDrag(const WindowDrag&) = delete;
    WindowDrag& operator=(const WindowDrag&) = delete;

    const QMimeData* mimeData() const { return Drag ? Drag->mimeData() : Foreign.get(); }

    bool moveTo(QPoint pos)
    {
        const QMimeData* mime = mimeData();
        if (!Entered) {
            QDragEnterEvent enter(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(Window, &enter);
            Entered = true;
        }
        QDragMoveEvent move(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Window, &move);
        Accepted = move.isAccepted();
        return Accepted;
    }

    bool moveTo(const QWidget* widget) { return moveTo(widget->mapTo(&Form, widget->rect().center())); }

    // Release at the last position; then the window winds the drag up, as it
    // does when QDrag::exec returns. `forced`: the drop is sent even though
    // the last move was refused, as a forged event could.
    bool release(QPoint pos, bool forced = false)
    {
        bool dropped = false;
        Released = true;
        if (Accepted || forced) {
            QDropEvent drop(pos, Qt::MoveAction, mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(Window, &drop);
            dropped = drop.isAccepted();
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(Window, &leave);
        }
        if (Drag)
            Form.windUpDrag();
        Form.DragSource = nullptr;
        return dropped;
    }

    bool release(const QWidget* widget, bool forced = false)
    {
        return release(widget->mapTo(&Form, widget->rect().center()), forced);
    }

private:
    TestForm& Form;
    std::unique_ptr<QDrag> Drag;
    std::unique_ptr<QMimeData> Foreign;
    QWindow* Window;
    bool Entered = false;
    bool Accepted = false;
    bool Released = false;
};

// Counts the paint events of the cells and collects the window's own.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(const Form1& form) : Form(form)
    {
        const_cast<Form1&>(form).installEventFilter(this);
        for (int n = 1; n <= 81; ++n)
            Cell(form, n)->installEventFilter(this);
    }

    std::set<int> paintedCells;
    QRegion formRegion;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == &Form)
                formRegion += static_cast<QPaintEvent*>(event)->region();
            else
                paintedCells.insert(watched->objectName().mid(7).chopped(1).toInt());
        }
        return false;
    }

private:
    const Form1& Form;
};

} // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpState();
    void startUpErrors_data();
    void startUpErrors();
    void startUpInAReadOnlyFolderSaysCreating();
    void layout_data();
    void layout();
    void window();
    void toolbar();
    void stylePicturesTheWindowsShow_data();
    void stylePicturesTheWindowsShow();
    void statusBarAndLine();

    void newGameStartsAGame();
    void toolbarOpensItsWindows_data();
    void toolbarOpensItsWindows();
    void exitClosesWithoutSaving();
    void modalWindowComesBackToTheFront_data();
    void modalWindowComesBackToTheFront();

    void namePrompt_data();
    void namePrompt();
    void promptAlwaysOffersTheDefault();

    void dragCarriesTheBall();
    void liftHappensOncePerVisitToTheBoard();
    void putBackOverBackgroundAndStatusBar_data();
    void putBackOverBackgroundAndStatusBar();
    void putBackShowsTheSourcesOwnBall();
    void refusedDropPutsTheBallBack_data();
    void refusedDropPutsTheBallBack();
    void moveMovesTheBall();
    void pressStartsADragThatIsWoundUp_data();
    void pressStartsADragThatIsWoundUp();
    void dragsThroughTheWindow_data();
    void dragsThroughTheWindow();
    void moveRepaintsOnlyWhatChanged();
    void foreignDragsAreRefused_data();
    void foreignDragsAreRefused();
    void lockedCellsTakeNoDrop();
    void cellTheBallLeftStartsNoDrag();
    void namesShowAsTyped_data();
    void namesShowAsTyped();

    void gameOverRecordsTheScore();
    void gameOverWithAnUnusableScoreFile_data();
    void gameOverWithAnUnusableScoreFile();
    void gameOverSurvivesAnyFailureToEnterTheScore_data();
    void gameOverSurvivesAnyFailureToEnterTheScore();

private:
    // A loaded main window in the test's own working directory.
    std::unique_ptr<TestForm> loadedForm();
    // Shown and exposed, for the tests that need the real window.
    std::unique_ptr<TestForm> shownForm();

    QString RepoRoot;
    std::unique_ptr<QTemporaryDir> WorkDir;
};

void Form1Test::init()
{
    // Each test plays in a folder of its own with a copy of the pictures, so
    // that no score file lands in the repository.
    if (RepoRoot.isEmpty())
        RepoRoot = QDir::currentPath();
    WorkDir = std::make_unique<QTemporaryDir>();
    QVERIFY(WorkDir->isValid());
    QVERIFY(CopyIcons(RepoRoot + QStringLiteral("/icons"), WorkDir->path()));
    QVERIFY(QDir::setCurrent(WorkDir->path()));
}

void Form1Test::cleanup()
{
    QDir::setCurrent(RepoRoot);
    WorkDir.reset();
}

std::unique_ptr<TestForm> Form1Test::loadedForm()
{
    auto form = std::make_unique<TestForm>();
    QString error;
    if (!form->load(&error)) {
        qWarning("load failed: %s", qPrintable(error));
        return nullptr;
    }
    return form;
}

std::unique_ptr<TestForm> Form1Test::shownForm()
{
    auto form = loadedForm();
    if (!form)
        return nullptr;
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

// ---------------------------------------------------------------------------
// Start-up

void Form1Test::startUpState()
{
    auto form = loadedForm();
    QVERIFY(form);
    QCOMPARE(form->GetPanelText(1), std::string("Veliki Strumpf"));
    // Panels 2 and 3 keep their design texts until the game writes them.
    QCOMPARE(Panel(*form, 2)->text(), QStringLiteral("Score"));
    QCOMPARE(Panel(*form, 3)->text(), QStringLiteral("Free Fields"));
    for (int n = 1; n <= 81; ++n) {
        QCOMPARE(Shows(*form, n), 8);
        QVERIFY(!Cell(*form, n)->isEnabled());
    }
    for (int s = 1; s <= 3; ++s)
        QCOMPARE(CellPictureOf(*form, Preview(*form, s)), 8);
    QVERIFY(Cell(*form, 0)->isHidden());
    QVERIFY(Preview(*form, 0)->isHidden());
    QVERIFY(!form->game().LiftPending);

    // The pictures are 32 x 32 on the board whatever the screen's scale.
    for (int k = 1; k <= 9; ++k)
        QCOMPARE(form->pictures().cell(k).deviceIndependentSize(), QSizeF(32, 32));
    for (int k = 1; k <= 7; ++k)
        QCOMPARE(form->pictures().drag(k).deviceIndependentSize(), QSizeF(32, 32));

    // A locked board looks as it was played: a disabled cell is not greyed.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QImage expected(form->pictures().cell(8).size(), QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(form->pictures().cell(8).devicePixelRatio());
    expected.fill(Qt::transparent); // the cell has no background of its own
    {
        QPainter painter(&expected);
        painter.drawPixmap(0, 0, form->pictures().cell(8));
    }
    const QImage shown = Cell(*form, 40)->grab().toImage().convertToFormat(expected.format());
    QCOMPARE(shown, expected);
}

void Form1Test::startUpErrors_data()
{
    QTest::addColumn<QStringList>("remove");     // files taken out of the folder
    QTest::addColumn<QString>("garbage");        // a picture overwritten with junk
    QTest::addColumn<bool>("scoreFileUnusable"); // Results.obz is a folder
    QTest::addColumn<QStringList>("mentions");   // the file, then the system's reason

    QTest::newRow("no icons folder") << QStringList{QStringLiteral("icons")} << QString() << false
                                     << QStringList{QStringLiteral("icons/1.ico"),
                                                    QStringLiteral("No such file or directory")};
    QTest::newRow("a drag picture missing")
        << QStringList{QStringLiteral("icons/d4.ico")} << QString() << false
        << QStringList{QStringLiteral("icons/d4.ico"), QStringLiteral("No such file or directory")};
    QTest::newRow("a cell picture unreadable")
        << QStringList{} << QStringLiteral("icons/5.ico") << false
        << QStringList{QStringLiteral("icons/5.ico"), QStringLiteral("not an icon")};
    QTest::newRow("score file unreadable")
        << QStringList{} << QString() << true
        << QStringList{QStringLiteral("Results.obz"), QStringLiteral("Is a directory")};
    QTest::newRow("score file read first")
        << QStringList{QStringLiteral("icons")} << QString() << true << QStringList{QStringLiteral("Results.obz")};
}

void Form1Test::startUpErrors()
{
    QFETCH(QStringList, remove);
    QFETCH(QString, garbage);
    QFETCH(bool, scoreFileUnusable);
    QFETCH(QStringList, mentions);

    for (const QString& name : remove) {
        QFileInfo info(name);
        QVERIFY(info.isDir() ? QDir(name).removeRecursively() : QFile::remove(name));
    }
    if (!garbage.isEmpty()) {
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("this is no picture at all");
    }
    if (scoreFileUnusable)
        QVERIFY(QDir().mkdir(QStringLiteral("Results.obz")));

    Form1 form;
    QString error;
    QVERIFY(!form.load(&error));
    for (const QString& word : mentions)
        QVERIFY2(error.contains(word), qPrintable(error));
}

// At the first start in a folder that cannot be written, what fails is
// creating the score file, and the message says so rather than "read".
// Root writes anywhere that is not mounted read-only, so as root the folder
// is a read-only tmpfs in a mount namespace of this thread's own.
void Form1Test::startUpInAReadOnlyFolderSaysCreating()
{
    const QString locked = WorkDir->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    const QByteArray where = QFile::encodeName(locked);
    bool mounted = false;
#ifdef Q_OS_LINUX
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", where.constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=16k") != 0)
            QSKIP(qPrintable(QStringLiteral("root cannot mount a read-only tmpfs here: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        mounted = true;
    }
#endif
    if (!mounted) {
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        QFile probe(locked + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("permission bits do not bind this user, and it cannot mount");
        }
    }
    QVERIFY(QDir::setCurrent(locked));
    QString error;
    bool loaded = true;
    {
        Form1 form;
        loaded = form.load(&error);
    }
    QDir::setCurrent(WorkDir->path());
#ifdef Q_OS_LINUX
    if (mounted)
        umount2(where.constData(), MNT_DETACH);
#endif
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!loaded);
    QVERIFY2(error.startsWith(QStringLiteral("Cannot create the score file Results.obz: ")), qPrintable(error));
    QVERIFY2(error.contains(mounted ? QStringLiteral("Read-only file system") : QStringLiteral("Permission denied")),
             qPrintable(error));
}

// ---------------------------------------------------------------------------
// Layout

void Form1Test::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry"); // in the parent's coordinates

    QTest::newRow("cell 1") << Element("Image2", 1) << QRect(28, 92, 32, 32);
    QTest::newRow("cell 9") << Element("Image2", 9) << QRect(284, 92, 32, 32);
    QTest::newRow("cell 10") << Element("Image2", 10) << QRect(28, 124, 32, 32);
    QTest::newRow("cell 41") << Element("Image2", 41) << QRect(156, 220, 32, 32);
    QTest::newRow("cell 81") << Element("Image2", 81) << QRect(284, 348, 32, 32);
    QTest::newRow("preview 1") << Element("Tree", 1) << QRect(124, 44, 32, 32);
    QTest::newRow("preview 2") << Element("Tree", 2) << QRect(156, 44, 32, 32);
    QTest::newRow("preview 3") << Element("Tree", 3) << QRect(188, 44, 32, 32);
    QTest::newRow("line") << QStringLiteral("Line1") << QRect(0, 84, 356, 1);
    QTest::newRow("toolbar") << QStringLiteral("Toolbar1") << QRect(0, 0, 356, 38);
    QTest::newRow("status bar") << QStringLiteral("SB") << QRect(0, 385, 356, 25);
    QTest::newRow("panel 1") << Element("Panels", 1) << QRect(0, 0, 200, 25);
    QTest::newRow("panel 2") << Element("Panels", 2) << QRect(200, 0, 100, 25);
    QTest::newRow("panel 3") << Element("Panels", 3) << QRect(300, 0, 96, 25);
}

void Form1Test::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    auto form = shownForm();
    QVERIFY(form);
    const auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());
}

void Form1Test::window()
{
    auto form = shownForm();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Orbenza for Windows"));
    QCOMPARE(form->size(), QSize(356, 410));
    QCOMPARE(form->minimumSize(), QSize(356, 410));
    QCOMPARE(form->maximumSize(), QSize(356, 410));
    const Qt::WindowFlags flags = form->windowFlags();
    // An ordinary top-level window, not a tool window.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!form->windowIcon().isNull());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(qAbs(form->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form->geometry().center().y() - screen.center().y()) <= 1);
}

void Form1Test::toolbar()
{
    auto form = shownForm();
    QVERIFY(form);
    auto* bar = form->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QVERIFY(bar);
    QVERIFY(!bar->isMovable());
    QVERIFY(!bar->isFloatable());
    QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // Exit | New Scores | About
    const QList<QAction*> actions = bar->actions();
    QCOMPARE(actions.size(), 6);
    const QStringList keys{QStringLiteral("Exit"),   QString(), QStringLiteral("New"),
                           QStringLiteral("Scores"), QString(), QStringLiteral("About")};
    const QStringList tips{QStringLiteral("Exit"),        QString(), QStringLiteral("New Game"),
                           QStringLiteral("High Scores"), QString(), QStringLiteral("About Orbenza")};
    int right = -1;
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->isSeparator(), keys[i].isEmpty());
        if (keys[i].isEmpty())
            continue;
        QCOMPARE(actions[i]->objectName(), keys[i]);
        QCOMPARE(actions[i]->toolTip(), tips[i]);
        auto* button = bar->findChild<QToolButton*>(keys[i]);
        QVERIFY(button);
        QCOMPARE(button->size(), QSize(33, 32));
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->iconSize(), QSize(26, 26));
        QVERIFY(button->isVisible());
        QVERIFY(button->geometry().left() >= right); // left to right in this order
        QVERIFY(button->geometry().bottom() < 38);
        right = button->geometry().right();
    }
    // The separators take room: New stands further from Exit than Scores from New.
    const auto x = [&](const char* key) { return bar->findChild<QToolButton*>(QLatin1String(key))->x(); };
    QVERIFY(x("New") - x("Exit") > x("Scores") - x("New"));
    // The end-to-end tests click these points of the window: each lies well inside its button, whichever
    // style draws the toolbar (Fusion on Linux, the Vista style on Windows put the buttons a few pixels
    // apart).
    const auto hits = [&](const char* key, QPoint click) {
        const QWidget* button = bar->findChild<QToolButton*>(QLatin1String(key));
        const QRect area(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        return area.marginsRemoved(QMargins(4, 4, 4, 4)).contains(click);
    };
    QVERIFY(hits("Exit", QPoint(20, 19)));
    QVERIFY(hits("New", QPoint(61, 19)));
    QVERIFY(hits("Scores", QPoint(95, 19)));
    QVERIFY(hits("About", QPoint(136, 19)));
    // Every button fits: the toolbar shows no extension arrow for the ones that would not.
    auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(!extension || !extension->isVisible());
}

// The pictures the game's windows can take from the style. The Windows build's Qt carries only the
// style's pictures that a Windows style can show; these must be among them: the arrow of a toolbar that
// runs out of room, the clear button of a line edit, the icons of the message boxes for a start-up error
// and for a score that cannot be saved (on Windows the system gives those first; these are the fallback).
void Form1Test::stylePicturesTheWindowsShow_data()
{
    QTest::addColumn<int>("picture");
    QTest::newRow("toolbar extension, across") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
    QTest::newRow("toolbar extension, down") << int(QStyle::SP_ToolBarVerticalExtensionButton);
    QTest::newRow("line edit clear button") << int(QStyle::SP_LineEditClearButton);
    QTest::newRow("message box, critical") << int(QStyle::SP_MessageBoxCritical);
    QTest::newRow("message box, warning") << int(QStyle::SP_MessageBoxWarning);
}

void Form1Test::stylePicturesTheWindowsShow()
{
    QFETCH(int, picture);
    auto form = shownForm();
    QVERIFY(form);
    const QIcon icon = form->style()->standardIcon(QStyle::StandardPixmap(picture), nullptr, form.get());
    const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    // Drawn, not an empty frame.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    QVERIFY(drawn);
}

void Form1Test::statusBarAndLine()
{
    auto form = shownForm();
    QVERIFY(form);
    auto* bar = form->findChild<QStatusBar*>(QStringLiteral("SB"));
    QVERIFY(bar);
    QVERIFY(!bar->isSizeGripEnabled());
    QCOMPARE(bar->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(bar->font().pointSize(), 12);
    QVERIFY(bar->font().bold());
    QCOMPARE(Panel(*form, 1)->font(), bar->font());
    // Only as much of the third panel shows as fits in the window.
    QCOMPARE(Panel(*form, 3)->visibleRegion().boundingRect().width(), 356 - 300);

    // The line is one pixel of the button-shadow colour across the window.
    const QImage image = form->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const QRgb shadow = form->palette().color(QPalette::Dark).rgb();
    for (int x : {0, 100, 355})
        QCOMPARE(image.pixel(QPoint(x, 84) * scale), shadow);
    QVERIFY(image.pixel(QPoint(100, 83) * scale) != shadow);
    QVERIFY(image.pixel(QPoint(100, 85) * scale) != shadow);
}

// ---------------------------------------------------------------------------
// Toolbar commands

void Form1Test::newGameStartsAGame()
{
    auto form = shownForm();
    QVERIFY(form);
    form->SetPanelText(1, "Anna");
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("New")), Qt::LeftButton);

    const orbenza::Game& game = form->game();
    QCOMPARE(BallCount(*form), 5);
    for (int n = 1; n <= 81; ++n) {
        const int colour = game.Board[static_cast<std::size_t>(n)];
        QCOMPARE(Shows(*form, n), colour == 0 ? 8 : colour);
        QVERIFY(Cell(*form, n)->isEnabled());
    }
    for (int s = 1; s <= 3; ++s)
        QCOMPARE(CellPictureOf(*form, Preview(*form, s)), int(game.NextColours[static_cast<std::size_t>(s)]));
    QCOMPARE(form->GetPanelText(2), std::string(" 0"));
    QCOMPARE(form->GetPanelText(1), std::string("Anna"));
    QVERIFY(game.LiftPending);
}

void Form1Test::toolbarOpensItsWindows_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Scores") << QStringLiteral("Scores");
    QTest::newRow("About") << QStringLiteral("About");
}

void Form1Test::toolbarOpensItsWindows()
{
    QFETCH(QString, key);
    auto form = shownForm();
    QVERIFY(form);
    QPointer<QWidget> opened;
    bool rightKind = false;
    QVERIFY(RunModal([&] { QTest::mouseClick(form->findChild<QToolButton*>(key), Qt::LeftButton); },
                     [&](QWidget* window) {
                         opened = window;
                         rightKind = key == QLatin1String("Scores")
                                         ? qobject_cast<orbenza::frmDataGrid*>(window) != nullptr
                                         : qobject_cast<orbenza::frmAbout*>(window) != nullptr;
                         QVERIFY(window->parentWidget() == form.get());
                         window->close();
                     }));
    QVERIFY(rightKind);
    QVERIFY(QTest::qWaitFor([&] { return opened.isNull(); })); // a new instance each time, gone once closed
    QVERIFY(form->isVisible());
}

void Form1Test::exitClosesWithoutSaving()
{
    auto form = shownForm();
    QVERIFY(form);
    QFile file(QStringLiteral("Results.obz"));
    QVERIFY(file.exists());
    const QDateTime written = QFileInfo(file).lastModified();
    const qint64 size = file.size();
    form->Toolbar1_ButtonClick(QStringLiteral("New"));
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("Exit")), Qt::LeftButton);
    QVERIFY(!form->isVisible());
    QCOMPARE(QFileInfo(file).lastModified(), written);
    QCOMPARE(QFileInfo(file).size(), size);
}

// Counts the activations of a window, as the toolkit reports them.
class ActivationCounter : public QObject {
public:
    explicit ActivationCounter(QWidget& window) { window.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++count;
        return false;
    }
};

void Form1Test::modalWindowComesBackToTheFront_data()
{
    QTest::addColumn<QString>("opening");
    QTest::newRow("Scores") << QStringLiteral("Scores");
    QTest::newRow("About") << QStringLiteral("About");
    QTest::newRow("name prompt") << QStringLiteral("prompt");
}

// The player clicks the blocked main window while a modal window is open:
// the window manager or compositor activates the main window (here asked
// for directly, as the offscreen platform has none), and the modal window
// must take the activation and the keyboard back, the second time as the
// first. Once it has closed, the main window keeps an activation.
void Form1Test::modalWindowComesBackToTheFront()
{
    QFETCH(QString, opening);
    auto form = shownForm();
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    ActivationCounter activations(*form);

    QStringList faults;
    QVERIFY(RunModal(
        [&] {
            if (opening == QLatin1String("prompt"))
                form->SB_PanelClick(1);
            else
                form->Toolbar1_ButtonClick(opening);
        },
        [&](QWidget* window) {
            for (int click = 1; click <= 2 && faults.isEmpty(); ++click) {
                if (!QTest::qWaitForWindowActive(window))
                    faults << QStringLiteral("the modal window is not active before click %1").arg(click);
                const int before = activations.count;
                form->windowHandle()->requestActivate();
                if (!QTest::qWaitFor([&] { return activations.count > before; }, 2000))
                    faults << QStringLiteral("the main window was not activated at click %1").arg(click);
                else if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 2000))
                    faults << QStringLiteral("the modal window did not come back after click %1").arg(click);
                else if (QGuiApplication::focusWindow() != window->windowHandle())
                    faults << QStringLiteral("the modal window has not the focus after click %1").arg(click);
                else if (window->focusWidget() && !window->focusWidget()->hasFocus())
                    faults << QStringLiteral("the modal window's control lost the keyboard at click %1").arg(click);
            }
            window->close();
        }));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), form.get());
}

// ---------------------------------------------------------------------------
// The name prompt

enum class Answer { Ok, Cancel, CloseBox };
Q_DECLARE_METATYPE(Answer)

void Form1Test::namePrompt_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("nameAfter");

    QTest::newRow("OK on panel 1") << 1 << Answer::Ok << QStringLiteral("Anna") << QStringLiteral("Anna");
    QTest::newRow("OK on panel 2") << 2 << Answer::Ok << QStringLiteral("Бранко") << QStringLiteral("Бранко");
    QTest::newRow("OK on panel 3, empty") << 3 << Answer::Ok << QString() << QString();
    QTest::newRow("Cancel keeps the name") << 2 << Answer::Cancel << QStringLiteral("Anna") << QStringLiteral("Bob");
    QTest::newRow("closing keeps the name") << 1 << Answer::CloseBox << QStringLiteral("Anna") << QStringLiteral("Bob");
}

void Form1Test::namePrompt()
{
    QFETCH(int, panel);
    QFETCH(Answer, answer);
    QFETCH(QString, typed);
    QFETCH(QString, nameAfter);

    auto form = shownForm();
    QVERIFY(form);
    form->SetPanelText(1, "Bob");
    QString title, label, offered;
    bool fixed = false;
    Qt::WindowFlags flags;
    QRect frame, area;
    QVERIFY(RunModal(
        [&] {
            // Panel 3 is only partly on view; click where it shows.
            QLabel* target = Panel(*form, panel);
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 12));
        },
        [&](QWidget* window) {
            auto* dialog = qobject_cast<QInputDialog*>(window);
            if (!dialog) {
                window->close();
                return;
            }
            title = dialog->windowTitle();
            label = dialog->labelText();
            fixed = dialog->minimumSize() == dialog->maximumSize() && dialog->size() == dialog->minimumSize();
            flags = dialog->windowFlags();
            frame = dialog->frameGeometry();
            area = dialog->screen()->availableGeometry();
            offered = dialog->textValue();
            dialog->setTextValue(typed);
            if (answer == Answer::Ok)
                dialog->accept();
            else if (answer == Answer::Cancel)
                dialog->reject();
            else
                dialog->close();
        }));
    QCOMPARE(title, QStringLiteral("Player Name"));
    QCOMPARE(label, QStringLiteral("Enter Your Name: "));
    // Framed as the other dialogs: of a fixed size, a close box only, centred.
    QVERIFY(fixed);
    QVERIFY(!(flags & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY2(qAbs(frame.center().x() - area.center().x()) <= 1 && qAbs(frame.center().y() - area.center().y()) <= 1,
             qPrintable(QStringLiteral("prompt's frame at %1,%2 %3 x %4")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())));
    QCOMPARE(offered, QStringLiteral("Veliki Strumpf"));
    QCOMPARE(QString::fromStdString(form->GetPanelText(1)), nameAfter);
}

void Form1Test::promptAlwaysOffersTheDefault()
{
    auto form = shownForm();
    QVERIFY(form);
    QStringList offered;
    for (const char* name : {"Anna", "Bob"}) {
        QVERIFY(RunModal([&] { form->SB_PanelClick(1); },
                         [&](QWidget* window) {
                             auto* dialog = qobject_cast<QInputDialog*>(window);
                             QVERIFY(dialog);
                             offered << dialog->textValue();
                             dialog->setTextValue(QLatin1String(name));
                             dialog->accept();
                         }));
    }
    QCOMPARE(offered, QStringList(2, QStringLiteral("Veliki Strumpf")));
    QCOMPARE(form->GetPanelText(1), std::string("Bob"));
}

// ---------------------------------------------------------------------------
// Drag and drop, with the handlers raised as the toolkit raises them

void Form1Test::dragCarriesTheBall()
{
    auto form = loadedForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}, {42, 6}});
    for (const auto& [cell, colour] : std::map<int, int>{{41, 3}, {42, 6}}) {
        std::unique_ptr<QDrag> drag(form->makeDrag(cell));
        QVERIFY(drag->mimeData()->hasFormat(QLatin1String(Form1::BallMimeType)));
        QCOMPARE(drag->pixmap().cacheKey(), form->pictures().drag(colour).cacheKey());
        QCOMPARE(drag->hotSpot(), QPoint(16, 16)); // the picture's centre
        QCOMPARE(drag->source(), Cell(*form, cell));
        QCOMPARE(Cell(*form, cell)->cursor().shape(), Qt::BitmapCursor); // the hand
    }
}

void Form1Test::liftHappensOncePerVisitToTheBoard()
{
    auto form = loadedForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}});
    orbenza::Game& game = form->game();

    form->Image2_DragOver(41);
    QCOMPARE(Shows(*form, 41), 9);
    QCOMPARE(CellPictureOf(*form, Cell(*form, 0)), 3); // the holding image
    QVERIFY(!game.LiftPending);

    // Over more cells of the board nothing further happens.
    form->ShowBall(41, 3);
    form->Image2_DragOver(41);
    form->Image2_DragOver(41);
    QCOMPARE(Shows(*form, 41), 3);
    QCOMPARE(CellPictureOf(*form, Cell(*form, 0)), 3);
    QVERIFY(!game.LiftPending);
}

void Form1Test::putBackOverBackgroundAndStatusBar_data()
{
    QTest::addColumn<bool>("statusBar");
    QTest::newRow("background") << false;
    QTest::newRow("status bar") << true;
}

void Form1Test::putBackOverBackgroundAndStatusBar()
{
    QFETCH(bool, statusBar);
    auto form = loadedForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}});
    orbenza::Game& game = form->game();
    const auto putBack = [&] { statusBar ? form->SB_DragOver(41) : form->Form_DragOver(41); };

    form->Image2_DragOver(41);
    putBack();
    QCOMPARE(Shows(*form, 41), 3);
    QVERIFY(game.LiftPending);
    putBack(); // again: still the ball
    QCOMPARE(Shows(*form, 41), 3);
    QVERIFY(game.LiftPending);
    // Back over the board the ball is lifted again.
    form->Image2_DragOver(41);
    QCOMPARE(Shows(*form, 41), 9);
    QVERIFY(!game.LiftPending);
}

void Form1Test::putBackShowsTheSourcesOwnBall()
{
    auto form = loadedForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}, {60, 5}});
    // An earlier drag of the ball on 41 left its picture in the holding image.
    form->Image2_DragOver(41);
    form->Form_DragOver(41);
    QCOMPARE(CellPictureOf(*form, Cell(*form, 0)), 3);
    // A drag of the ball on 60 whose first event is the background's.
    form->Form_DragOver(60);
    QCOMPARE(Shows(*form, 60), 5);
    form->SB_DragOver(60);
    QCOMPARE(Shows(*form, 60), 5);
    QCOMPARE(Shows(*form, 41), 3);
}

void Form1Test::refusedDropPutsTheBallBack_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("its own cell") << 41;
    QTest::newRow("another ball") << 42;
    QTest::newRow("an empty cell out of reach") << 1;
}

void Form1Test::refusedDropPutsTheBallBack()
{
    QFETCH(int, target);
    auto form = loadedForm();
    QVERIFY(form);
    // Cell 1 is walled in by the balls on 2 and 10.
    Arrange(*form, {{41, 3}, {42, 6}, {2, 1}, {10, 2}});
    orbenza::Game& game = form->game();
    const auto board = game.Board;

    form->Image2_DragOver(41);
    form->Image2_DragDrop(target, 41);
    QCOMPARE(Shows(*form, 41), 3);
    QCOMPARE(Shows(*form, target), target == 1 ? 8 : game.Board[static_cast<std::size_t>(target)]);
    QVERIFY(game.Board == board);
    QVERIFY(game.LiftPending);
    QCOMPARE(form->GetPanelText(3), std::string(" 77"));
    // It can be dragged again at once.
    std::unique_ptr<QDrag> drag(form->makeDrag(41));
    QCOMPARE(drag->pixmap().cacheKey(), form->pictures().drag(3).cacheKey());
}

void Form1Test::moveMovesTheBall()
{
    auto form = loadedForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}}, {4, 5, 6});
    orbenza::Game& game = form->game();

    form->Image2_DragOver(41);
    form->Image2_DragOver(50); // over more cells on the way
    form->Image2_DragDrop(51, 41);

    QCOMPARE(Shows(*form, 41), 8);
    QCOMPARE(Shows(*form, 51), 3);
    QCOMPARE(game.Board[51], std::int16_t(3));
    QCOMPARE(game.Board[41], std::int16_t(0));
    // The three previewed balls dropped; the free count shows in panel 3.
    QCOMPARE(BallCount(*form), 4);
    QCOMPARE(game.FreeCount, std::int16_t(77));
    QCOMPARE(form->GetPanelText(3), std::string(" 77"));
    QVERIFY(game.LiftPending);
    // The ball on its new cell carries its drag picture and the hand; the
    // cell it left takes the ordinary pointer again.
    std::unique_ptr<QDrag> drag(form->makeDrag(51));
    QCOMPARE(drag->pixmap().cacheKey(), form->pictures().drag(3).cacheKey());
    QCOMPARE(Cell(*form, 51)->cursor().shape(), Qt::BitmapCursor);
    QVERIFY(!Cell(*form, 41)->testAttribute(Qt::WA_SetCursor));
}

void Form1Test::pressStartsADragThatIsWoundUp_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("dragged");

    QTest::newRow("left on a ball") << 41 << Qt::LeftButton << false << true;
    QTest::newRow("right on a ball") << 41 << Qt::RightButton << false << false;
    QTest::newRow("left on an empty cell") << 42 << Qt::LeftButton << false << false;
    QTest::newRow("left on a locked ball") << 41 << Qt::LeftButton << true << false;
}

void Form1Test::pressStartsADragThatIsWoundUp()
{
    QFETCH(int, cell);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, locked);
    QFETCH(bool, dragged);

    auto form = shownForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}});
    if (locked)
        form->game().LockBoard();
    // Left lifted, as by a drag whose end raised nothing: the drag a press
    // starts must wind up what it finds (here the offscreen toolkit ends it
    // at once, as if it were released outside the window).
    form->Image2_DragOver(41);
    QTest::mousePress(Cell(*form, cell), button);
    QCOMPARE(Shows(*form, 41), dragged ? 3 : 9);
    QCOMPARE(form->game().LiftPending, dragged);
    QTest::mouseRelease(Cell(*form, cell), button);
}

void Form1Test::dragsThroughTheWindow_data()
{
    // The way of the pointer after it left the source cell 41 (widgets by
    // name, or "background"); the drag ends over the last one.
    QTest::addColumn<QStringList>("way");
    QTest::addColumn<bool>("liftedAtTheEnd"); // source shows the lifted picture before release
    QTest::addColumn<bool>("dropTaken");      // the last move accepted, so the drop happens
    QTest::addColumn<int>("ballOn");          // where the ball is afterwards

    const QString background = QStringLiteral("background");
    QTest::newRow("onto an empty neighbour") << QStringList{Element("Image2", 42)} << true << true << 42;
    QTest::newRow("back onto its own cell")
        << QStringList{Element("Image2", 42), Element("Image2", 41)} << true << true << 41;
    QTest::newRow("onto another ball") << QStringList{Element("Image2", 50)} << true << true << 41;
    QTest::newRow("onto the toolbar") << QStringList{QStringLiteral("New")} << true << false << 41;
    QTest::newRow("onto the toolbar's end") << QStringList{QStringLiteral("Toolbar1")} << true << false << 41;
    QTest::newRow("onto a preview") << QStringList{Element("Tree", 2)} << true << false << 41;
    QTest::newRow("onto the background") << QStringList{background} << false << false << 41;
    QTest::newRow("onto the line") << QStringList{QStringLiteral("Line1")} << false << false << 41;
    QTest::newRow("onto the status bar") << QStringList{Element("Panels", 2)} << false << false << 41;
    QTest::newRow("background, then the toolbar")
        << QStringList{background, QStringLiteral("About")} << false << false << 41;
    QTest::newRow("background, then the board") << QStringList{background, Element("Image2", 60)} << true << true << 60;
    QTest::newRow("status bar, then a preview")
        << QStringList{Element("Panels", 1), Element("Tree", 1)} << false << false << 41;
}

void Form1Test::dragsThroughTheWindow()
{
    QFETCH(QStringList, way);
    QFETCH(bool, liftedAtTheEnd);
    QFETCH(bool, dropTaken);
    QFETCH(int, ballOn);

    auto form = shownForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}, {50, 5}});
    const auto place = [&](const QString& name) -> QPoint {
        if (name == QLatin1String("background"))
            return QPoint(10, 60);
        const QWidget* widget = form->findChild<QWidget*>(name);
        return widget ? widget->mapTo(form.get(), widget->rect().center()) : QPoint(-1, -1);
    };

    WindowDrag drag(*form, 41);
    QVERIFY(drag.moveTo(Cell(*form, 41))); // the drag starts over its own cell
    QCOMPARE(Shows(*form, 41), 9);
    bool accepted = true;
    for (const QString& name : way) {
        QVERIFY2(place(name).x() >= 0, qPrintable(name));
        accepted = drag.moveTo(place(name));
    }
    QCOMPARE(Shows(*form, 41), liftedAtTheEnd ? 9 : 3);
    QCOMPARE(accepted, dropTaken);
    drag.release(place(way.last()));

    // However it ended, every ball shows on its cell afterwards.
    QCOMPARE(Shows(*form, ballOn), 3);
    if (ballOn != 41)
        QCOMPARE(Shows(*form, 41), 8);
    QCOMPARE(Shows(*form, 50), 5);
    QVERIFY(form->game().LiftPending);
    for (int n = 1; n <= 81; ++n)
        QCOMPARE(Shows(*form, n), form->game().Board[static_cast<std::size_t>(n)] == 0
                                      ? 8
                                      : int(form->game().Board[static_cast<std::size_t>(n)]));
}

void Form1Test::moveRepaintsOnlyWhatChanged()
{
    auto form = shownForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}, {50, 5}}, {4, 5, 6});
    QTest::qWait(20); // let the arranged board paint
    std::array<qint64, 82> before{};
    for (int n = 1; n <= 81; ++n)
        before[static_cast<std::size_t>(n)] = Cell(*form, n)->pixmap().cacheKey();

    PaintSpy spy(*form);
    form->Image2_DragOver(41);
    form->Image2_DragDrop(42, 41);
    QVERIFY(QTest::qWaitFor([&] { return !spy.paintedCells.empty(); }));
    QTest::qWait(20);

    std::set<int> changed;
    QRegion allowed;
    for (int n = 1; n <= 81; ++n) {
        if (Cell(*form, n)->pixmap().cacheKey() != before[static_cast<std::size_t>(n)]) {
            changed.insert(n);
            allowed += Cell(*form, n)->geometry();
        }
    }
    // Source, target and the three dropped balls.
    QCOMPARE(changed.size(), std::size_t(5));
    QCOMPARE(spy.paintedCells, changed);
    for (int s = 1; s <= 3; ++s)
        allowed += Preview(*form, s)->geometry();
    allowed += form->findChild<QWidget*>(QStringLiteral("SB"))->geometry();
    QCOMPARE(spy.formRegion.subtracted(allowed), QRegion());
}

namespace {

// What a drag may change, to compare before and after one that must change
// nothing.
struct WindowState {
    std::array<std::int16_t, 82> board;
    std::array<std::int16_t, 82> freeCells;
    int freeCount;
    int score;
    bool liftPending;
    std::vector<int> shown; // cell picture of cells 0..81, 0 the holding image
    std::vector<std::string> panels;

    static WindowState Of(const Form1& form)
    {
        auto& f = const_cast<Form1&>(form);
        WindowState w{
            f.game().Board, f.game().FreeCells, f.game().FreeCount, f.game().Score, f.game().LiftPending, {}, {}};
        for (int n = 0; n <= 81; ++n)
            w.shown.push_back(CellPictureOf(form, Cell(form, n)));
        for (int k = 1; k <= 3; ++k)
            w.panels.push_back(form.GetPanelText(k));
        return w;
    }
    bool operator==(const WindowState&) const = default;
};

} // namespace

void Form1Test::foreignDragsAreRefused_data()
{
    QTest::addColumn<QString>("from"); // what the toolkit names as the drag's source
    QTest::addColumn<int>("named");    // the cell the drag's data names, as a forger would write it
    QTest::addColumn<bool>("ownDrag"); // a drag of this window from 41 is in progress, its ball lifted

    QTest::newRow("another program, naming an empty cell") << QStringLiteral("nothing") << 42 << false;
    QTest::newRow("another program, naming a ball") << QStringLiteral("nothing") << 41 << false;
    QTest::newRow("another program, during a drag of ours") << QStringLiteral("nothing") << 41 << true;
    QTest::newRow("a second widget, during a drag of ours") << QStringLiteral("widget") << 41 << true;
    QTest::newRow("a cell of a second window") << QStringLiteral("window") << 41 << false;
    QTest::newRow("a cell of a second window, during a drag of ours") << QStringLiteral("window") << 41 << true;
}

// A drag this window did not start changes nothing wherever it goes, and
// even a drop forced onto an empty cell is refused, whatever its data names.
void Form1Test::foreignDragsAreRefused()
{
    QFETCH(QString, from);
    QFETCH(int, named);
    QFETCH(bool, ownDrag);

    auto form = shownForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}, {50, 5}});
    auto second = loadedForm(); // a second window of the same program
    QVERIFY(second);
    Arrange(*second, {{41, 6}});
    std::unique_ptr<QDrag> theirs(second->makeDrag(41));
    QLabel stranger;
    const QObject* source = nullptr;
    if (from == QLatin1String("widget"))
        source = &stranger;
    else if (from == QLatin1String("window"))
        source = theirs->source();

    std::unique_ptr<QDrag> ours;
    if (ownDrag) {
        ours.reset(form->makeDrag(41));
        form->Image2_DragOver(41);
        QCOMPARE(Shows(*form, 41), 9);
    }
    const WindowState before = WindowState::Of(*form);

    auto mime = std::make_unique<QMimeData>();
    mime->setData(QLatin1String(Form1::BallMimeType),
                  QByteArray::number(QCoreApplication::applicationPid()) + ' ' + QByteArray::number(named));
    mime->setText(QString::number(named));
    WindowDrag drag(*form, std::move(mime), source);
    QVERIFY(!drag.moveTo(Cell(*form, 41)));
    QVERIFY(!drag.moveTo(Cell(*form, 42)));
    QVERIFY(!drag.moveTo(QPoint(10, 60))); // the background
    QVERIFY(!drag.moveTo(Panel(*form, 2)));
    QVERIFY(!drag.moveTo(Cell(*form, 43)));
    QVERIFY(!drag.release(Cell(*form, 43), true));

    QVERIFY(WindowState::Of(*form) == before);
    QCOMPARE(second->game().Board[41], std::int16_t(6));
}

// Once the board is locked no cell takes the drop, not even of a drag of
// the window's own.
void Form1Test::lockedCellsTakeNoDrop()
{
    auto form = shownForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}});
    form->game().LockBoard();
    const WindowState before = WindowState::Of(*form);

    WindowDrag drag(*form, 41);
    QVERIFY(!drag.moveTo(Cell(*form, 41)));
    QVERIFY(!drag.moveTo(Cell(*form, 42)));
    QVERIFY(!drag.release(Cell(*form, 42), true));
    QVERIFY(WindowState::Of(*form) == before);

    // Qt hands no drag event to a disabled widget: the background takes the
    // enter and the moves, and the drop goes nowhere. Should a toolkit hand
    // them to a locked cell all the same, the cell still refuses them.
    std::unique_ptr<QDrag> again(form->makeDrag(41));
    form->DragSource = again->source();
    const QPoint centre(16, 16);
    QDragEnterEvent enter(centre, Qt::MoveAction, again->mimeData(), Qt::LeftButton, Qt::NoModifier);
    form->deliver(Cell(*form, 42), &enter);
    QDragMoveEvent move(centre, Qt::MoveAction, again->mimeData(), Qt::LeftButton, Qt::NoModifier);
    form->deliver(Cell(*form, 42), &move);
    QVERIFY(!move.isAccepted());
    QDropEvent drop(centre, Qt::MoveAction, again->mimeData(), Qt::LeftButton, Qt::NoModifier);
    form->deliver(Cell(*form, 42), &drop);
    QVERIFY(!drop.isAccepted());
    form->windUpDrag();
    QVERIFY(WindowState::Of(*form) == before);
}

// The cell a ball has left can no longer be dragged.
void Form1Test::cellTheBallLeftStartsNoDrag()
{
    auto form = shownForm();
    QVERIFY(form);
    Arrange(*form, {{41, 3}}, {4, 5, 6});
    form->Image2_DragOver(41);
    form->Image2_DragDrop(42, 41);
    QCOMPARE(form->game().Board[41], std::int16_t(0));
    // The ball on 42 lifted, as a drag whose end raised nothing leaves it: a
    // drag a press starts would wind that up and put the ball back.
    form->Image2_DragOver(42);
    QTest::mousePress(Cell(*form, 41), Qt::LeftButton);
    QTest::mouseRelease(Cell(*form, 41), Qt::LeftButton);
    QCOMPARE(Shows(*form, 42), 9);
    QVERIFY(!form->game().LiftPending);
    QCOMPARE(Shows(*form, 41), 8);
}

void Form1Test::namesShowAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("markup") << QStringLiteral("<u>Kim</u>");
    QTest::newRow("picture") << QStringLiteral("<img src=/dev/zero>");
    QTest::newRow("entity and bold") << QStringLiteral("Tom &amp; <b>Jerry</b>");
}

// A name entered at the prompt shows exactly as typed: the panel looks as a
// label of plain text with that name would.
void Form1Test::namesShowAsTyped()
{
    QFETCH(QString, name);
    auto form = shownForm();
    QVERIFY(form);
    QVERIFY(RunModal([&] { form->SB_PanelClick(1); },
                     [&](QWidget* window) {
                         auto* dialog = qobject_cast<QInputDialog*>(window);
                         QVERIFY(dialog);
                         dialog->setTextValue(name);
                         dialog->accept();
                     }));
    QLabel* panel = Panel(*form, 1);
    QCOMPARE(panel->text(), name);

    QLabel plain(name);
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(panel->font());
    plain.setPalette(panel->palette());
    plain.setFrameStyle(panel->frameStyle());
    plain.setIndent(panel->indent());
    plain.setAlignment(panel->alignment());
    plain.resize(panel->size());
    const auto image = [](QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QCOMPARE(image(panel), image(&plain));
}

// ---------------------------------------------------------------------------
// The end of a game

namespace {

// A board with the balls of the pattern everywhere but on 79, 80 and 81; the
// ball on 78 can move to 79, and the three next balls then fill the board.
void ArrangeLastMove(Form1& form)
{
    std::map<int, int> balls;
    for (int n = 1; n <= 78; ++n)
        balls[n] = PatternColour(n);
    Arrange(form, balls, {PatternColour(78), PatternColour(80), PatternColour(81)});
}

} // namespace

void Form1Test::gameOverRecordsTheScore()
{
    auto form = shownForm();
    QVERIFY(form);
    ArrangeLastMove(*form);
    form->SetPanelText(1, "Anna");
    form->game().Score = 1234;

    form->Image2_DragOver(78);
    form->Image2_DragDrop(79, 78);

    QCOMPARE(form->game().FreeCount, std::int16_t(0));
    QCOMPARE(form->GetPanelText(3), std::string(" 0"));
    orbenza::ScoreTable table{};
    orbenza::LoadScores(table);
    orbenza::ScoreEntry expected;
    expected.Points = 1234;
    orbenza::AssignName(expected, QStringLiteral("Anna"));
    QCOMPARE(table[1], expected);
    // The board is locked and stays on view.
    for (int n = 1; n <= 81; ++n) {
        QVERIFY(!Cell(*form, n)->isEnabled());
        QCOMPARE(Shows(*form, n), int(form->game().Board[static_cast<std::size_t>(n)]));
    }
    QVERIFY(form->game().LiftPending);
}

void Form1Test::gameOverWithAnUnusableScoreFile_data()
{
    QTest::addColumn<QString>("spoil");
    QTest::newRow("a folder of that name") << QStringLiteral("folder");
#ifdef Q_OS_WIN
    // Windows' own ways of failing the replace of the file.
    QTest::newRow("held open without delete sharing") << QStringLiteral("held open");
    QTest::newRow("read-only attribute") << QStringLiteral("read-only");
#endif
}

void Form1Test::gameOverWithAnUnusableScoreFile()
{
    QFETCH(QString, spoil);
    const QString fileName = QStringLiteral("Results.obz");
    // A table from earlier games, which the failed save must leave as it is,
    // in the file and in memory.
    {
        orbenza::ScoreTable earlier{};
        orbenza::RecordScore(earlier, 500, QStringLiteral("Earlier"), fileName);
        orbenza::RecordScore(earlier, 70, QStringLiteral("Later"), fileName);
    }
    const auto contents = [&] {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    QCOMPARE(before.size(), 360);

    auto form = shownForm();
    QVERIFY(form);
    const orbenza::ScoreTable tableBefore = form->scores();
    QCOMPARE(tableBefore[1].Points, 500);
    ArrangeLastMove(*form);
    form->game().Score = 1234;

    // The file was fine at start-up and is unusable by the end of the game.
#ifdef Q_OS_WIN
    HANDLE holder = INVALID_HANDLE_VALUE;
    const std::wstring nativeName = fileName.toStdWString();
    const auto undo = qScopeGuard([&] {
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        SetFileAttributesW(nativeName.c_str(), FILE_ATTRIBUTE_NORMAL);
    });
    if (spoil == QLatin1String("held open")) {
        // As another program that reads and writes the file and lets others
        // do the same, but does not let it be deleted or replaced.
        holder = CreateFileW(nativeName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(holder != INVALID_HANDLE_VALUE);
    } else if (spoil == QLatin1String("read-only")) {
        QVERIFY(SetFileAttributesW(nativeName.c_str(), FILE_ATTRIBUTE_READONLY));
    }
#endif
    if (spoil == QLatin1String("folder")) {
        QVERIFY(QFile::remove(fileName));
        QVERIFY(QDir().mkdir(fileName));
    }

    // Were the box opened inside the drop, its event loop would run this.
    bool openedInsideTheDrop = false;
    bool insideTheDrop = true;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (insideTheDrop && QApplication::activeModalWidget()) {
            openedInsideTheDrop = true;
            QApplication::activeModalWidget()->close();
        }
    });
    watch.start();
    form->Image2_DragOver(78);
    form->Image2_DragDrop(79, 78);
    insideTheDrop = false;
    watch.stop();
    QVERIFY(!openedInsideTheDrop);

    QString text;
    QVERIFY(RunModal([] { QTest::qWait(200); },
                     [&](QWidget* window) {
                         auto* box = qobject_cast<QMessageBox*>(window);
                         QVERIFY(box);
                         text = box->text();
                         box->close();
                     }));
    QVERIFY2(text.contains(QStringLiteral("Results.obz")), qPrintable(text));
    // Neither the file nor the table changed.
    if (spoil == QLatin1String("folder"))
        QVERIFY(QFileInfo(fileName).isDir());
    else
        QCOMPARE(contents(), before);
    for (std::size_t slot = 1; slot <= 15; ++slot)
        QCOMPARE(form->scores()[slot], tableBefore[slot]);
    // The finished board stays on view and the window goes on.
    QVERIFY(form->isVisible());
    QCOMPARE(form->game().FreeCount, std::int16_t(0));
    for (int n = 1; n <= 81; ++n)
        QCOMPARE(Shows(*form, n), int(form->game().Board[static_cast<std::size_t>(n)]));
    form->Toolbar1_ButtonClick(QStringLiteral("New"));
    QCOMPARE(BallCount(*form), 5);
}

namespace {

// The window with entering the score replaced by a failure of the test's choosing.
class FailingForm : public Form1 {
public:
    std::function<void()> Fail;

protected:
    void EnterScore(std::int32_t, const QString&) override { Fail(); }
};

} // namespace

void Form1Test::gameOverSurvivesAnyFailureToEnterTheScore_data()
{
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("message");
    QTest::newRow("the score file") << std::function<void()>([] {
        throw orbenza::ScoreFileError(QStringLiteral("Results.obz"), QStringLiteral("Input/output error"),
                                      orbenza::ScoreStep::Write);
    }) << QStringLiteral("Cannot save the score in Results.obz: Input/output error");
    QTest::newRow("out of memory") << std::function<void()>([] { throw std::bad_alloc(); })
                                   << QStringLiteral("Cannot save the score in Results.obz: Not enough memory");
    QTest::newRow("any exception") << std::function<void()>([] { throw std::length_error("table too long"); })
                                   << QStringLiteral("Cannot save the score in Results.obz: table too long");
    QTest::newRow("anything thrown") << std::function<void()>([] { throw 42; })
                                     << QStringLiteral("Cannot save the score in Results.obz: Unknown error");
}

// Whatever entering the score throws at the end of a game is caught and shown
// as a failed save, after the drop; the finished board stays and New works.
void Form1Test::gameOverSurvivesAnyFailureToEnterTheScore()
{
    QFETCH(std::function<void()>, fail);
    QFETCH(QString, message);
    FailingForm form;
    form.Fail = fail;
    QString error;
    QVERIFY2(form.load(&error), qPrintable(error));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ArrangeLastMove(form);

    form.Image2_DragOver(78);
    form.Image2_DragDrop(79, 78);
    QCOMPARE(form.game().FreeCount, std::int16_t(0));

    QString text;
    QVERIFY(RunModal([] { QTest::qWait(200); },
                     [&](QWidget* window) {
                         auto* box = qobject_cast<QMessageBox*>(window);
                         QVERIFY(box);
                         text = box->text();
                         box->close();
                     }));
    QCOMPARE(text, message);
    for (int n = 1; n <= 81; ++n) {
        QVERIFY(!Cell(form, n)->isEnabled());
        QCOMPARE(Shows(form, n), int(form.game().Board[static_cast<std::size_t>(n)]));
    }
    form.Toolbar1_ButtonClick(QStringLiteral("New"));
    QCOMPARE(BallCount(form), 5);
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
