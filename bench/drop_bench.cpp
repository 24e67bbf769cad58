// SPDX-License-Identifier: MIT
// drop_bench.cpp: times a drop on a board cell up to the end of the repaint it causes, offscreen, over many random legal moves.
//
//   orbenza_bench_drop [MOVES]      (default 2000; QT_QPA_PLATFORM defaults to offscreen)
//
// The window is built as the game builds it and plays in a scratch folder
// holding the pictures and a full score table. Every move is a real drag as
// the toolkit delivers it to the window: an enter and a move over the source
// cell, which lift the ball, a move over the target, and then the timed part:
// the drop on the target, the wind-up that follows QDrag::exec, and the
// repaint. The repaint is forced the way the event loop would run it next:
// the drop's setPixmap calls only mark the changed cells dirty and post an
// UpdateRequest to the window; sending that at once paints exactly the dirty
// cells and panels and flushes them to the window's surface. (A repaint() of
// the whole window would paint all ninety widgets, which no drop causes.)
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "form1.h"

#ifndef ORBENZA_ICONS_DIR
#error "ORBENZA_ICONS_DIR must name the game's icons/ folder"
#endif

namespace {

// The window as the game builds it. Offscreen, no drag can run, so the
// events sent here carry no source; the toolkit would name the drag's cell,
// and so does this window.
class BenchForm final : public Form1 {
public:
    const QObject* DragSource = nullptr;

protected:
    const QObject* dragSourceOf(const QDropEvent&) const override { return DragSource; }
};

QPoint cellCentre(const Form1& form, int cell)
{
    const auto* label = form.findChild<QLabel*>(QStringLiteral("Image2(%1)").arg(cell));
    return label->geometry().center();
}

// Runs the UpdateRequest the last changes posted: paint and flush.
void repaintNow(Form1& form)
{
    QCoreApplication::sendPostedEvents(&form, QEvent::UpdateRequest);
}

struct Move {
    int source = 0;
    int target = 0;
};

// A random legal move of the game in progress, found with the game's own
// path search; source 0 when no ball can move.
Move randomLegalMove(orbenza::Game& game, std::mt19937& random)
{
    std::vector<int> balls;
    std::vector<int> empty;
    for (int n = 1; n <= 81; ++n)
        (game.Board.at(static_cast<std::size_t>(n)) != 0 ? balls : empty).push_back(n);
    std::shuffle(balls.begin(), balls.end(), random);
    std::shuffle(empty.begin(), empty.end(), random);
    for (int source : balls)
        for (int target : empty)
            if (game.Putanja(static_cast<std::int16_t>(source), static_cast<std::int16_t>(target)))
                return {source, target};
    return {};
}

bool writeScoreTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int k = 0; k < 15; ++k) {
        out << static_cast<qint32>(300 - 20 * k);
        out.writeRawData(QStringLiteral("Player %1").arg(k + 1, 2).leftJustified(20).toLatin1().constData(), 20);
    }
    return out.status() == QDataStream::Ok;
}

double percentile(const std::vector<double>& sorted, double p)
{
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted.at(std::min(at, sorted.size() - 1));
}

void printFigures(const char* what, std::vector<double> micros)
{
    if (micros.empty()) {
        std::printf("%-28s %6s\n", what, "0");
        return;
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-28s %6zu %10.1f %10.1f %10.1f\n", what, micros.size(), percentile(micros, 0.5),
                percentile(micros, 0.99), micros.back());
}

} // namespace

int main(int argc, char* argv[])
{
    const int moves = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (moves < 1) {
        std::fprintf(stderr, "usage: %s [MOVES]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A scratch folder with the pictures and a full table, so that every
    // game's end enters and saves a score as in play.
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir(scratch.path()).mkdir(QStringLiteral("icons"))) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    const QDir icons(QStringLiteral(ORBENZA_ICONS_DIR));
    for (const QString& name : icons.entryList({QStringLiteral("*.ico")}, QDir::Files))
        QFile::copy(icons.filePath(name), scratch.filePath(QStringLiteral("icons/") + name));
    if (!writeScoreTable(scratch.filePath(QStringLiteral("Results.obz"))) || !QDir::setCurrent(scratch.path())) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(scratch.path()));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/window_icon.png")));
    BenchForm form;
    QString error;
    if (!form.load(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    form.show();
    while (!form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();

    orbenza::Game& game = form.game();
    QWindow* window = form.windowHandle();
    std::mt19937 random(20261222u);
    int games = 1;
    bool ended = false;
    game.GameOver = [&ended, previous = game.GameOver] {
        ended = true;
        previous();
    };
    form.Toolbar1_ButtonClick(QStringLiteral("New"));
    repaintNow(form);

    std::vector<double> quiet;  // drops after which play goes on
    std::vector<double> ending; // drops that fill the board: the score is saved
    const int warmUp = 100;
    for (int i = 0; i < warmUp + moves; ++i) {
        Move move = randomLegalMove(game, random);
        if (move.source == 0) {
            // Every ball is walled in: as a player would, start afresh.
            form.Toolbar1_ButtonClick(QStringLiteral("New"));
            repaintNow(form);
            ++games;
            move = randomLegalMove(game, random);
        }
        const std::unique_ptr<QDrag> drag(form.makeDrag(move.source));
        form.DragSource = drag->source();
        const QMimeData* mime = drag->mimeData();
        const QPoint from = cellCentre(form, move.source);
        const QPoint to = cellCentre(form, move.target);
        QDragEnterEvent enter(from, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent overSource(from, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &overSource);
        QDragMoveEvent overTarget(to, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &overTarget);
        repaintNow(form);
        if (!overTarget.isAccepted()) {
            std::fprintf(stderr, "the window refused a drag from %d to %d\n", move.source, move.target);
            return 1;
        }

        ended = false;
        const auto start = std::chrono::steady_clock::now();
        QDropEvent drop(to, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        form.windUpDrag();
        repaintNow(form);
        const auto end = std::chrono::steady_clock::now();
        if (!drop.isAccepted()) {
            std::fprintf(stderr, "the drop from %d to %d was refused\n", move.source, move.target);
            return 1;
        }
        if (i >= warmUp)
            (ended ? ending : quiet).push_back(std::chrono::duration<double, std::micro>(end - start).count());

        if (ended) {
            form.Toolbar1_ButtonClick(QStringLiteral("New"));
            repaintNow(form);
            ++games;
        }
        // Anything else the move posted (deferred deletions and the like).
        QCoreApplication::processEvents();
    }

    std::vector<double> all = quiet;
    all.insert(all.end(), ending.begin(), ending.end());
    std::printf("%d drops in %d games, %s\n", moves, games, qPrintable(QGuiApplication::platformName()));
    std::printf("%-28s %6s %10s %10s %10s\n", "drop to end of repaint, us", "drops", "median", "p99", "max");
    printFigures("all drops", all);
    printFigures("play goes on", quiet);
    printFigures("board full, score saved", ending);
    return 0;
}
