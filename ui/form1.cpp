// SPDX-License-Identifier: MIT
// form1.cpp: the main window: layout, board view, toolbar commands, name prompt, drag and drop.
#include "form1.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "frm_about.h"
#include "frm_data_grid.h"
#include "modal_front.h"
#include "window_placement.h"

namespace {

// Layout, in pixels of the client area.
constexpr int ToolbarHeight = 38;
constexpr int ButtonWidth = 33;
constexpr int ButtonHeight = 32;
constexpr int ToolbarPicture = 26;
constexpr int PreviewTop = 44;
constexpr int PreviewLeft = 92; // slot s stands at PreviewLeft + 32 * s
constexpr int LineRow = 84;
constexpr int BoardLeft = 28;
constexpr int BoardTop = 92;
constexpr int StatusTop = 385;
constexpr int StatusHeight = 25;
constexpr std::array<int, 4> PanelWidths{0, 200, 100, 96}; // they add up to more than the window: the third is cut
constexpr int HotSpot = 15;                                // of the hand pointer

constexpr int EmptyPicture = 8;
constexpr int LiftedPicture = 9;

// The name prompt: the toolkit's text input, framed as the game's other
// dialogs are (a close box only), of the fixed size it first takes, so that
// no desktop offers to maximise or resize it (a Wayland compositor reads a
// fixed size from a minimum equal to the maximum), and centred on the
// screen of the main window as they are.
// It only overrides a handler and has no signals, slots or properties: no meta-object.
class NamePrompt : public QInputDialog { // clazy:exclude=missing-qobject-macro
public:
    NamePrompt(QWidget* owner, const QString& offered)
        : QInputDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                  | Qt::WindowCloseButtonHint)
    {
        setWindowTitle(Form1::tr("Player Name"));
        setLabelText(Form1::tr("Enter Your Name: "));
        setInputMode(QInputDialog::TextInput);
        setTextValue(offered);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        if (!event->spontaneous()) {
            // The dialog makes its layout only as it shows, and that layout
            // would keep the minimum and the maximum apart; held to the size
            // hint, both are that size.
            if (QLayout* rows = layout())
                rows->setSizeConstraint(QLayout::SetFixedSize);
            setFixedSize(sizeHint());
            orbenza::CentreOnScreen(*this, orbenza::ScreenOfOwner(parentWidget()));
        }
        QInputDialog::showEvent(event);
    }
};

QString indexedName(const char* array, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}

// Esc cancels a drag wherever the key lands. The platform's drag loop takes
// it first as a rule, but Qt's drop source on Windows runs the event loop
// between its checks of the mouse buttons, and a key press read there
// reaches the window instead: without this the ball would then be dropped
// where the button goes up.
// It only overrides the filter and has no signals, slots or properties: no meta-object.
class EscCancelsDrag final : public QObject { // clazy:exclude=missing-qobject-macro
public:
    explicit EscCancelsDrag(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<const QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        QDrag::cancel();
        return true;
    }
};

} // namespace

Form1::Form1(QWidget* parent) : QWidget(parent)
{
    createWindow();
    createActions();
    createToolBar();
    createPreviewTemplate();
    createLine();
    createCellTemplate();
    createStatusBar();
    connectGame();
    centreOnScreen();
}

void Form1::prepareApplication()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/window_icon.png")));
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.orbenza.Orbenza"));
}

Form1::~Form1()
{
    // The game must not report to a window that is half gone.
    Game.GameOver = nullptr;
}

// ---------------------------------------------------------------------------
// The controls that stand before any picture is loaded.

void Form1::createWindow()
{
    setWindowTitle(tr("Orbenza for Windows"));
    setWindowIcon(QIcon(QStringLiteral(":/window_icon.png")));
    // A fixed dialog frame with the close box only. It stays an ordinary
    // top-level window: a tool window would keep out of the task bar but
    // would also change focus and stacking and not end the program on close.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    // The background's drag-over puts a dragged ball back on its cell.
    setAcceptDrops(true);
    // Scores, About, the name prompt and the failed-save box stay in front
    // of this window while they are open, whatever the player clicks.
    orbenza::KeepModalInFront(*this);
}

void Form1::createActions()
{
    struct Button {
        QAction** action;
        const char* key;
        const char* picture;
        QString tip;
        QString description;
    };
    const Button buttons[] = {
        {&ExitAction, "Exit", ":/toolbar_1_exit.png", tr("Exit"), tr("Exit")},
        {&NewAction, "New", ":/toolbar_2_new.png", tr("New Game"), tr("New Game")},
        {&ScoresAction, "Scores", ":/toolbar_5_scores.png", tr("High Scores"), tr("High Scores")},
        {&AboutAction, "About", ":/toolbar_3_about.png", tr("About Orbenza"), tr("About")},
    };
    for (const Button& b : buttons) {
        // QIcon finds the @2x picture beside each file by itself.
        auto* action = new QAction(QIcon(QString::fromLatin1(b.picture)), b.description, this);
        action->setObjectName(QLatin1String(b.key));
        action->setToolTip(b.tip);
        action->setStatusTip(b.description);
        *b.action = action;
    }
}

void Form1::createToolBar()
{
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->setIconSize(QSize(ToolbarPicture, ToolbarPicture));
    Toolbar1->setGeometry(0, 0, ClientWidth, ToolbarHeight);

    Toolbar1->addAction(ExitAction);
    Toolbar1->addSeparator();
    Toolbar1->addAction(NewAction);
    Toolbar1->addAction(ScoresAction);
    Toolbar1->addSeparator();
    Toolbar1->addAction(AboutAction);
    for (QAction* action : {ExitAction, NewAction, ScoresAction, AboutAction}) {
        QWidget* button = Toolbar1->widgetForAction(action);
        button->setObjectName(action->objectName());
        button->setFixedSize(ButtonWidth, ButtonHeight);
    }
    connect(Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction* action) { Toolbar1_ButtonClick(action->objectName()); });

    // A drag over the toolbar must neither put the ball back nor drop it; a
    // widget that refuses drags would hand them to the window's background.
    Toolbar1->setAcceptDrops(true);
    Toolbar1->installEventFilter(this);
}

void Form1::createPreviewTemplate()
{
    Tree[0] = new QLabel(this);
    Tree[0]->setObjectName(indexedName("Tree", 0));
    Tree[0]->setGeometry(0, 0, Pictures::Size, Pictures::Size);
    Tree[0]->hide();
}

void Form1::createLine()
{
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::NoFrame);
    Line1->setGeometry(0, LineRow, ClientWidth, 1);
    Line1->setBackgroundRole(QPalette::Dark); // the button-shadow colour
    Line1->setAutoFillBackground(true);
}

void Form1::createCellTemplate()
{
    // The hand pointer of the ball cells, sharp at 200 % from its @2x picture.
    const QIcon hand(QStringLiteral(":/hand_cursor.png"));
    HandCursor =
        QCursor(hand.pixmap(QSize(Pictures::Size, Pictures::Size), qApp->devicePixelRatio()), HotSpot, HotSpot);

    Image2[0] = new CellImage(0, this);
    Image2[0]->setObjectName(indexedName("Image2", 0));
    Image2[0]->setGeometry(0, 0, Pictures::Size, Pictures::Size);
    Image2[0]->setCursor(HandCursor);
    Image2[0]->hide();
}

void Form1::createStatusBar()
{
    // The status bar is the only text of the window, so the window takes its
    // font before the status bar is built: a QStatusBar measures its font as
    // it is constructed, which would load the default font for nothing.
    QFont font(QStringLiteral("Times New Roman"), 12);
    font.setBold(true);
    setFont(font);
    SB = new QStatusBar(this);
    SB->setObjectName(QStringLiteral("SB"));
    SB->setSizeGripEnabled(false);
    SB->setGeometry(0, StatusTop, ClientWidth, StatusHeight);
    SB->setFont(font);
    SB->setAcceptDrops(true);
    SB->installEventFilter(this);

    // The panels stand at fixed places rather than in the status bar's own
    // layout, which would add margins and share out the width.
    const std::array<QString, 4> designTexts{QString(), tr("Player Name"), tr("Score"), tr("Free Fields")};
    int left = 0;
    for (int k = 1; k <= 3; ++k) {
        auto* panel = new QLabel(designTexts.at(static_cast<std::size_t>(k)), SB);
        panel->setObjectName(indexedName("Panels", k));
        // The player's name shows exactly as typed, whatever it holds.
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(3);
        panel->setGeometry(left, 0, PanelWidths.at(static_cast<std::size_t>(k)), StatusHeight);
        panel->installEventFilter(this);
        Panels.at(static_cast<std::size_t>(k)) = panel;
        left += PanelWidths.at(static_cast<std::size_t>(k));
    }
}

void Form1::connectGame()
{
    Game.GameOver = [this] { recordScore(); };
}

// Done once at construction, so that the window has its place before it
// shows, and again at the first showing: only once the window exists does
// the toolkit know its frame (on Windows), and the frame is what is centred.
void Form1::centreOnScreen()
{
    orbenza::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

void Form1::showEvent(QShowEvent* event)
{
    if (!Placed && !event->spontaneous()) {
        Placed = true;
        centreOnScreen();
    }
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------------------
// Form_Load

bool Form1::load(QString* error)
{
    if (!loadScores(error))
        return false;
    Panels[1]->setText(defaultPlayerName());
    if (!Pics.load(qApp->devicePixelRatio(), error))
        return false;
    createCells();
    createPreviews();
    return true;
}

bool Form1::loadScores(QString* error)
{
    try {
        orbenza::LoadScores(Table);
        return true;
    } catch (const orbenza::ScoreFileError& e) {
        // Say what failed: in a read-only folder at the first start it is
        // creating the file, not reading it.
        if (error) {
            switch (e.Step) {
            case orbenza::ScoreStep::Read:
                *error = tr("Cannot read the score file %1: %2").arg(e.FileName, e.Reason);
                break;
            case orbenza::ScoreStep::Create:
                *error = tr("Cannot create the score file %1: %2").arg(e.FileName, e.Reason);
                break;
            case orbenza::ScoreStep::Write:
                *error = tr("Cannot write the score file %1: %2").arg(e.FileName, e.Reason);
                break;
            }
        }
        return false;
    }
}

void Form1::createCells()
{
    for (int n = 1; n <= 81; ++n) {
        auto* cell = new CellImage(n, this);
        cell->setObjectName(indexedName("Image2", n));
        cell->setGeometry(BoardLeft + Pictures::Size * ((n - 1) % 9), BoardTop + Pictures::Size * ((n - 1) / 9),
                          Pictures::Size, Pictures::Size);
        cell->setPixmap(Pics.cell(EmptyPicture));
        cell->setEnabled(false);
        cell->setAcceptDrops(true);
        cell->installEventFilter(this);
        cell->show();
        Image2.at(static_cast<std::size_t>(n)) = cell;
        Shown.at(static_cast<std::size_t>(n)) = EmptyPicture;
    }
}

void Form1::createPreviews()
{
    for (int s = 1; s <= 3; ++s) {
        auto* preview = new QLabel(this);
        preview->setObjectName(indexedName("Tree", s));
        preview->setGeometry(PreviewLeft + Pictures::Size * s, PreviewTop, Pictures::Size, Pictures::Size);
        preview->setPixmap(Pics.cell(EmptyPicture));
        // Like the toolbar: a drag over a preview changes nothing.
        preview->setAcceptDrops(true);
        preview->installEventFilter(this);
        preview->show();
        Tree.at(static_cast<std::size_t>(s)) = preview;
    }
}

// ---------------------------------------------------------------------------
// Board view

void Form1::showPicture(int cell, int picture)
{
    // Only a cell whose picture changes is repainted.
    auto& shown = Shown.at(static_cast<std::size_t>(cell));
    if (shown == picture)
        return;
    Image2.at(static_cast<std::size_t>(cell))->setPixmap(Pics.cell(picture));
    shown = picture;
}

void Form1::ShowBall(int cell, int colour)
{
    showPicture(cell, colour);
    const auto n = static_cast<std::size_t>(cell);
    Draggable.at(n) = true;
    DragIcon.at(n) = colour;
    Image2.at(n)->setCursor(HandCursor);
}

void Form1::ShowEmpty(int cell)
{
    // The pointer stays: a cell that once held a ball keeps the hand.
    showPicture(cell, EmptyPicture);
    Draggable.at(static_cast<std::size_t>(cell)) = false;
}

void Form1::ShowPreview(int slot, int colour)
{
    const auto s = static_cast<std::size_t>(slot);
    if (TreeDragIcon.at(s) != colour)
        Tree.at(s)->setPixmap(Pics.cell(colour));
    TreeDragIcon.at(s) = colour;
}

void Form1::SetPanelText(int panel, const std::string& text)
{
    Panels.at(static_cast<std::size_t>(panel))->setText(QString::fromStdString(text));
}

std::string Form1::GetPanelText(int panel) const
{
    return Panels.at(static_cast<std::size_t>(panel))->text().toStdString();
}

void Form1::SetCellEnabled(int cell, bool enabled)
{
    Image2.at(static_cast<std::size_t>(cell))->setEnabled(enabled);
}

void Form1::PutBackBall(int cell)
{
    if (cell < 1 || cell > 81)
        return;
    // The picture comes from the cell's own ball, not from the holding image:
    // that may still hold the ball of an earlier drag.
    const int colour = Game.Board.at(static_cast<std::size_t>(cell));
    showPicture(cell, colour != 0 ? colour : EmptyPicture);
}

// ---------------------------------------------------------------------------
// Drag feedback and the drop

void Form1::Image2_DragOver(int source)
{
    if (!Game.LiftPending)
        return;
    Image2[0]->setPixmap(Image2.at(static_cast<std::size_t>(source))->pixmap());
    showPicture(source, LiftedPicture);
    Game.LiftPending = false;
}

void Form1::Form_DragOver(int source)
{
    PutBackBall(source);
    Game.LiftPending = true;
}

void Form1::SB_DragOver(int source)
{
    PutBackBall(source);
    Game.LiftPending = true;
}

void Form1::Image2_DragDrop(int target, int source)
{
    Game.Image2_DragDrop(static_cast<std::int16_t>(target), static_cast<std::int16_t>(source));
    // A cell the ball has left takes the ordinary pointer again, unless a
    // new ball has meanwhile dropped onto it.
    if (source >= 1 && source <= 81 && Game.Board.at(static_cast<std::size_t>(source)) == 0)
        Image2.at(static_cast<std::size_t>(source))->unsetCursor();
}

void Form1::windUpDrag()
{
    // A drag released over the toolbar, a preview or outside the window, or
    // cancelled, raised no drop: its ball may still be lifted.
    const CellImage* from = std::exchange(DragFrom, nullptr);
    if (!from || Game.LiftPending)
        return;
    PutBackBall(from->number());
    Game.LiftPending = true;
}

QDrag* Form1::makeDrag(int cell)
{
    CellImage* image = Image2.at(static_cast<std::size_t>(cell));
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(BallMimeType), QByteArray());
    auto* drag = new QDrag(image);
    drag->setMimeData(mime);
    drag->setPixmap(Pics.drag(DragIcon.at(static_cast<std::size_t>(cell))));
    drag->setHotSpot(QPoint(Pictures::Size / 2, Pictures::Size / 2));
    DragFrom = image;
    return drag;
}

void Form1::beginDrag(int cell)
{
    EscCancelsDrag esc(this);
    qApp->installEventFilter(&esc);
    // exec() runs the whole drag, drops included; Qt deletes the QDrag
    // once it returns.
    makeDrag(cell)->exec(Qt::MoveAction);
    qApp->removeEventFilter(&esc);
    windUpDrag();
}

const QObject* Form1::dragSourceOf(const QDropEvent& event) const
{
    return event.source();
}

int Form1::dragSource(const QDropEvent& event) const
{
    // Only the drag this window runs counts, recognised by the very cell
    // image it started from: no text a drag carries can name a cell, and
    // a ball of another window or program is no ball here.
    if (!DragFrom || dragSourceOf(event) != DragFrom)
        return 0;
    return DragFrom->number();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (const auto* cell = qobject_cast<const CellImage*>(watched))
            return pressCell(*cell, *static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int panel = panelOf(watched);
        if (panel > 0 && mouse->button() == Qt::LeftButton
            && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            SB_PanelClick(panel);
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return dragOverWidget(watched, *static_cast<QDropEvent*>(event));
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::pressCell(const CellImage& cell, const QMouseEvent& press)
{
    const auto n = static_cast<std::size_t>(cell.number());
    if (press.button() != Qt::LeftButton || !cell.isEnabled() || !Draggable.at(n))
        return false;
    beginDrag(cell.number());
    return true;
}

// The drag events of the widgets that take part in a drag: the cells, the
// toolbar, the previews and the status bar (its panels take no drops, so
// the status bar gets theirs); the window's background has its own handlers
// below. The toolkit hands every drag event to the innermost widget under
// the pointer that takes drops, and on to its parents while none accepts
// the enter.
//
// - A cell in play takes the enter, every move and the drop.
// - The toolbar, the previews, the status bar and a locked cell accept the
//   enter, so that it goes no further, and refuse every move, so that
//   nothing can be dropped on them. Over the status bar the ball is put back.
// - Any drag but the window's own is refused everywhere and runs nothing.
bool Form1::dragOverWidget(QObject* watched, QDropEvent& event)
{
    const int source = dragSource(event);
    if (source == 0) {
        event.ignore();
        return true;
    }
    const bool drop = event.type() == QEvent::Drop;
    const auto* cell = qobject_cast<const CellImage*>(watched);
    if (cell && cell->isEnabled()) {
        if (drop)
            Image2_DragDrop(cell->number(), source);
        else
            Image2_DragOver(source);
        event.acceptProposedAction();
        return true;
    }
    if (watched == SB && !drop)
        SB_DragOver(source);
    if (event.type() == QEvent::DragEnter)
        event.accept();
    else
        event.ignore();
    return true;
}

// The background puts the ball back. It accepts the enter, so that the
// moves over it keep coming, and refuses each move, so that nothing is
// dropped on it.
void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    const int source = dragSource(*event);
    if (source == 0) {
        event->ignore();
        return;
    }
    Form_DragOver(source);
    event->accept();
}

void Form1::dragMoveEvent(QDragMoveEvent* event)
{
    const int source = dragSource(*event);
    if (source != 0)
        Form_DragOver(source);
    event->ignore();
}

void Form1::dropEvent(QDropEvent* event)
{
    event->ignore();
}

int Form1::panelOf(const QObject* watched) const
{
    for (int k = 1; k <= 3; ++k)
        if (Panels.at(static_cast<std::size_t>(k)) == watched)
            return k;
    return 0;
}

// ---------------------------------------------------------------------------
// Toolbar, name prompt, end of a game

void Form1::Toolbar1_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Exit"))
        close();
    else if (key == QLatin1String("New"))
        Game.NewGame();
    else if (key == QLatin1String("Scores"))
        orbenza::ShowScores(Table, this);
    else if (key == QLatin1String("About"))
        orbenza::ShowAbout(this);
}

void Form1::SB_PanelClick(int)
{
    // The prompt always offers the default name, whatever panel 1 shows.
    // On the heap and watched: should the main window go while the prompt
    // runs, it takes the prompt with it.
    auto* prompt = new NamePrompt(this, defaultPlayerName());
    const QPointer<QInputDialog> alive(prompt);
    const bool ok = prompt->exec() == QDialog::Accepted;
    if (!alive)
        return;
    const QString name = prompt->textValue();
    delete prompt;
    // Cancel keeps the name: a player who only looked at the prompt should
    // not have the next game recorded without one.
    if (ok)
        Panels[1]->setText(name);
}

QString Form1::defaultPlayerName()
{
    return tr("Veliki Strumpf");
}

void Form1::EnterScore(std::int32_t points, const QString& name)
{
    orbenza::RecordScore(Table, points, name);
}

void Form1::recordScore()
{
    // Nothing that goes wrong here may end the game: the score is lost, the
    // player is told, and the finished board stays on view.
    QString fileName = QString::fromLatin1(orbenza::ScoreFileName);
    QString reason;
    try {
        EnterScore(Game.Score, QString::fromStdString(GetPanelText(1)));
        return;
    } catch (const orbenza::ScoreFileError& e) {
        fileName = e.FileName;
        reason = e.Reason;
    } catch (const std::bad_alloc&) {
        reason = tr("Not enough memory");
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = tr("Unknown error");
    }
    const QString message = tr("Cannot save the score in %1: %2").arg(fileName, reason);
    // A failed write to stderr leaves the box below to say it.
    static_cast<void>(std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData()));
    // This runs inside the drop; the box waits until the drop is over,
    // so that the finished board is on view behind it.
    QTimer::singleShot(0, this, [this, message] {
        // The file name and the system's reason are shown as they are.
        QMessageBox box(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}
