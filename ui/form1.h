// SPDX-License-Identifier: MIT
// form1.h: the main window, with the board, the preview, the toolbar and the status bar.
#pragma once

#include <QCursor>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "board_view.h"
#include "cell_image.h"
#include "game.h"
#include "pictures.h"
#include "random_source.h"
#include "score_table.h"

class QAction;
class QDrag;
class QDropEvent;
class QFrame;
class QLabel;
class QMouseEvent;
class QShowEvent;
class QStatusBar;
class QToolBar;

// Form1 owns the game and realises its board view on 81 cell images, three
// preview images and three status panels. It holds no rule of play: moves,
// runs and the end of a game are the game's business.
//
// The handlers named after their controls (Image2_DragOver, Form_DragOver,
// SB_DragOver, Image2_DragDrop, Toolbar1_ButtonClick, SB_PanelClick) are
// public so that the tests can raise them exactly as the toolkit does.
class Form1 : public QWidget, public orbenza::BoardView {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 356;
    static constexpr int ClientHeight = 410;
    // The private type under which a dragged ball travels. It carries
    // nothing: what counts is the cell the drag comes from.
    static constexpr const char* BallMimeType = "application/x-orbenza-ball";

    // What the application carries for every window of the game: the icon
    // the modal windows share, and the desktop entry it belongs to. main()
    // calls it once the QApplication exists; so does the start-up benchmark.
    static void prepareApplication();

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Form_Load: reads the score table, names the player, loads the pictures
    // and builds the board and the preview. On failure nothing is shown and
    // *error tells which file could not be read and why.
    bool load(QString* error);

    orbenza::Game& game() { return Game; }
    orbenza::ScoreTable& scores() { return Table; }
    const Pictures& pictures() const { return Pics; }

    // Board view.
    void ShowBall(int cell, int colour) override;
    void ShowEmpty(int cell) override;
    void ShowPreview(int slot, int colour) override;
    void SetPanelText(int panel, const std::string& text) override;
    std::string GetPanelText(int panel) const override;
    void SetCellEnabled(int cell, bool enabled) override;
    void PutBackBall(int cell) override;

    // Drag feedback and the drop, by cell number of the dragged ball.
    void Image2_DragOver(int source);
    void Form_DragOver(int source);
    void SB_DragOver(int source);
    void Image2_DragDrop(int target, int source);

    void Toolbar1_ButtonClick(const QString& key);
    void SB_PanelClick(int panel);

    // The drag a press on a ball cell starts, not yet run. It becomes the
    // drag in progress: from now until windUpDrag the window takes drag
    // events only when their source is this cell's image. The caller runs
    // it with exec(); Qt deletes it when exec() returns.
    QDrag* makeDrag(int cell);
    // What a drag leaves behind however it ended: every ball back on its
    // cell, and no drag in progress.
    void windUpDrag();

protected:
    // Enters a finished game into the score table and its file. Whatever it
    // throws is shown as a failed save and the game goes on; a test puts its
    // own failures here.
    virtual void EnterScore(std::int32_t points, const QString& name);
    // The widget a drag event comes from, as the toolkit reports it: the
    // source of the QDrag being run, or none when the drag is another
    // program's. Tests, which cannot run a drag, stand in for the toolkit.
    virtual const QObject* dragSourceOf(const QDropEvent& event) const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The first showing centres the window on the screen, frame and all.
    void showEvent(QShowEvent* event) override;

private:
    void createWindow();
    void createActions();
    void createToolBar();
    void createPreviewTemplate();
    void createLine();
    void createCellTemplate();
    void createStatusBar();
    void connectGame();
    void centreOnScreen();

    bool loadScores(QString* error);
    void createCells();
    void createPreviews();

    void showPicture(int cell, int picture);
    int panelOf(const QObject* watched) const;
    bool pressCell(const CellImage& cell, const QMouseEvent& press);
    void beginDrag(int cell);
    int dragSource(const QDropEvent& event) const;
    bool dragOverWidget(QObject* watched, QDropEvent& event);
    static QString defaultPlayerName();
    void recordScore();

    orbenza::ClockRandom Random;
    orbenza::Game Game{*this, Random};
    orbenza::ScoreTable Table{};
    Pictures Pics;
    QCursor HandCursor;
    bool Placed = false; // centred on the screen at its first showing

    QAction* ExitAction = nullptr;
    QAction* NewAction = nullptr;
    QAction* ScoresAction = nullptr;
    QAction* AboutAction = nullptr;
    QToolBar* Toolbar1 = nullptr;
    QFrame* Line1 = nullptr;
    QStatusBar* SB = nullptr;
    std::array<QLabel*, 4> Panels{}; // 1..3: name, score, free cells
    // Element 0 of each array is the hidden template; Image2(0) also holds
    // the picture of the ball lifted off its cell during a drag.
    std::array<CellImage*, 82> Image2{};
    // The cell the drag in progress started from, none between drags.
    const CellImage* DragFrom = nullptr;
    std::array<QLabel*, 4> Tree{};
    // What each cell and preview carries besides its picture.
    std::array<int, 82> Shown{};    // cell picture on view, 0 before load
    std::array<int, 82> DragIcon{}; // drag picture of the cell, 0 none
    std::array<bool, 82> Draggable{};
    std::array<int, 4> TreeDragIcon{};
};
