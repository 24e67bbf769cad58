// SPDX-License-Identifier: MIT
// Draws every picture of the game with QPainter and writes them to icons/ and ui/pictures/.
//
// Usage: orbenza_draw_icons REPOSITORY_ROOT
//        orbenza_draw_icons ICONS_DIR PICTURES_DIR
//
// Each picture is drawn in logical pixels and rendered natively at every size
// it is written in, so the 200 % versions are as sharp as the 100 % ones.
#include "ico_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QTextStream>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Renders a drawing made for a logical square of `logical` pixels into an
// image of `pixels` x `pixels`, antialiased, on a transparent background.
QImage render(int logical, int pixels, const Drawing& draw)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = qreal(pixels) / logical;
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    draw(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QColor mix(const QColor& a, const QColor& b, float t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// ---------------------------------------------------------------- the board

// The empty cell: a tile that lies a little lower than its rim, shadowed at the
// top and left, lit at the bottom and right, so that tiles side by side make a grid.
void drawTile(QPainter& p)
{
    QLinearGradient face(0, 0, 0, 32);
    face.setColorAt(0, QColor(0x9f, 0xa8, 0xb3));
    face.setColorAt(1, QColor(0xb6, 0xbe, 0xc7));
    p.fillRect(QRectF(0, 0, 32, 32), face);
    p.fillRect(QRectF(1, 1, 30, 1), QColor(0, 0, 0, 30));
    p.fillRect(QRectF(1, 2, 1, 29), QColor(0, 0, 0, 30));
    p.fillRect(QRectF(0, 0, 32, 1), QColor(0x6a, 0x73, 0x80));
    p.fillRect(QRectF(0, 1, 1, 31), QColor(0x6a, 0x73, 0x80));
    p.fillRect(QRectF(1, 31, 31, 1), QColor(0xdf, 0xe4, 0xea));
    p.fillRect(QRectF(31, 1, 1, 30), QColor(0xdf, 0xe4, 0xea));
}

enum class Symbol { Dot, Ring, Plus, Triangle, Square, Diamond, Star };

struct BallKind {
    QColor colour;
    Symbol symbol;
};

// The balls 1..7, from the Okabe-Ito palette for colour-blind readers, each
// with a symbol of its own so that no two are told apart by colour alone.
const std::array<BallKind, 7> balls{{
    {QColor(0xe6, 0x9f, 0x00), Symbol::Dot},      // orange
    {QColor(0x56, 0xb4, 0xe9), Symbol::Ring},     // sky blue
    {QColor(0x00, 0x9e, 0x73), Symbol::Plus},     // bluish green
    {QColor(0xf0, 0xe4, 0x42), Symbol::Triangle}, // yellow
    {QColor(0x00, 0x72, 0xb2), Symbol::Square},   // blue
    {QColor(0xd5, 0x5e, 0x00), Symbol::Diamond},  // vermillion
    {QColor(0xcc, 0x79, 0xa7), Symbol::Star},     // reddish purple
}};

const QColor red(0xd8, 0x24, 0x1c);

const QPointF ballCentre(15.5, 15.5);
constexpr qreal ballRadius = 12.0;

void drawShadow(QPainter& p, QPointF c, qreal r)
{
    const QPointF at = c + QPointF(0.12 * r, 0.2 * r);
    QRadialGradient g(at, r * 1.08);
    g.setColorAt(0.0, QColor(0, 0, 0, 110));
    g.setColorAt(0.7, QColor(0, 0, 0, 60));
    g.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(g);
    p.drawEllipse(at, r * 1.08, r * 1.02);
}

// A shaded ball lit from the upper left, with its highlight.
void drawBall(QPainter& p, QPointF c, qreal r, const QColor& colour)
{
    QRadialGradient body(c, r, c + QPointF(-0.38 * r, -0.42 * r));
    body.setColorAt(0.0, mix(colour, Qt::white, 0.5f));
    body.setColorAt(0.45, colour);
    body.setColorAt(0.85, mix(colour, Qt::black, 0.22f));
    body.setColorAt(1.0, mix(colour, Qt::black, 0.42f));
    p.setBrush(body);
    p.drawEllipse(c, r, r);

    p.save();
    p.translate(c + QPointF(-0.4 * r, -0.45 * r));
    p.rotate(-40);
    QRadialGradient shine(QPointF(0, 0), 0.34 * r);
    shine.setColorAt(0.0, QColor(255, 255, 255, 235));
    shine.setColorAt(0.5, QColor(255, 255, 255, 120));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.scale(1.0, 0.66);
    p.drawEllipse(QPointF(0, 0), 0.34 * r, 0.34 * r);
    p.restore();
}

// WCAG relative luminance, used to give each symbol the ink that stands out on its ball.
double luminance(const QColor& c)
{
    auto lin = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

QColor inkFor(const QColor& ball)
{
    const double l = luminance(ball);
    const double onBlack = (l + 0.05) / 0.05;
    const double onWhite = 1.05 / (l + 0.05);
    return onBlack >= onWhite ? QColor(0x1a, 0x1a, 0x1a) : QColor(0xff, 0xff, 0xff);
}

QPainterPath polygonPath(const QList<QPointF>& points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

// The symbol of a ball, centred at c; u is the symbol's unit size.
void drawSymbol(QPainter& p, Symbol symbol, QPointF c, qreal u, const QColor& ink)
{
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    switch (symbol) {
    case Symbol::Dot:
        p.drawEllipse(c, 0.75 * u, 0.75 * u);
        break;
    case Symbol::Ring:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 0.42 * u));
        p.drawEllipse(c, 0.95 * u, 0.95 * u);
        break;
    case Symbol::Plus: {
        const qreal a = 1.2 * u;
        const qreal w = 0.26 * u;
        p.drawRect(QRectF(c.x() - a, c.y() - w, 2 * a, 2 * w));
        p.drawRect(QRectF(c.x() - w, c.y() - a, 2 * w, 2 * a));
        break;
    }
    case Symbol::Triangle: {
        const qreal a = 1.3 * u;
        p.drawPath(
            polygonPath({c + QPointF(0, -a), c + QPointF(0.866 * a, 0.5 * a), c + QPointF(-0.866 * a, 0.5 * a)}));
        break;
    }
    case Symbol::Square: {
        const qreal a = 0.8 * u;
        p.drawRect(QRectF(c.x() - a, c.y() - a, 2 * a, 2 * a));
        break;
    }
    case Symbol::Diamond: {
        const qreal a = 1.3 * u;
        p.drawPath(
            polygonPath({c + QPointF(0, -a), c + QPointF(0.8 * a, 0), c + QPointF(0, a), c + QPointF(-0.8 * a, 0)}));
        break;
    }
    case Symbol::Star: {
        QList<QPointF> points;
        for (int i = 0; i < 10; ++i) {
            const qreal radius = (i % 2 == 0 ? 1.35 : 0.55) * u;
            const qreal angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            points.append(c + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
        }
        p.drawPath(polygonPath(points));
        break;
    }
    }
}

void drawMarkedBall(QPainter& p, const BallKind& kind)
{
    drawBall(p, ballCentre, ballRadius, kind.colour);
    drawSymbol(p, kind.symbol, ballCentre + QPointF(0.5, 0.5), 0.4 * ballRadius, inkFor(kind.colour));
}

Drawing cellPicture(int n)
{
    if (n == 8)
        return drawTile;
    if (n == 9) {
        return [](QPainter& p) {
            drawTile(p);
            p.setOpacity(0.22);
            drawBall(p, ballCentre, ballRadius, QColor(0x5a, 0x63, 0x70));
        };
    }
    return [n](QPainter& p) {
        drawTile(p);
        drawShadow(p, ballCentre, ballRadius);
        drawMarkedBall(p, balls[static_cast<std::size_t>(n - 1)]);
    };
}

Drawing dragPicture(int n)
{
    return [n](QPainter& p) { drawMarkedBall(p, balls[static_cast<std::size_t>(n - 1)]); };
}

// The red ball of the window and the desktop: big enough to fill its icon.
void drawRedBall(QPainter& p)
{
    drawBall(p, QPointF(16, 16), 14.5, red);
}

// The About window's ball: 30 x 30.
void drawAboutBall(QPainter& p)
{
    drawBall(p, QPointF(15, 15), 14.0, red);
}

// ------------------------------------------------------------------ pointer

// The hand pointer: the tip of the index finger is the hot spot (15, 15).
// Two colours only: the antialiased drawing is cut to black, white or clear.
void drawHand(QPainter& p)
{
    auto rounded = [](qreal x, qreal y, qreal w, qreal h) {
        QPainterPath part;
        part.addRoundedRect(QRectF(x, y, w, h), w / 2, w / 2);
        return part;
    };
    QPainterPath palm;
    palm.addPolygon(QPolygonF({QPointF(13.5, 24), QPointF(26.5, 24), QPointF(26.5, 28.5), QPointF(24.5, 31.5),
                               QPointF(16, 31.5), QPointF(13.5, 29)}));
    palm.closeSubpath();
    QPainterPath thumbLine(QPointF(10.2, 23.2));
    thumbLine.lineTo(QPointF(14.5, 28));
    QPainterPathStroker thumb;
    thumb.setWidth(3.4);
    thumb.setCapStyle(Qt::RoundCap);
    const QPainterPath hand = rounded(13.5, 15.5, 4, 12)             // index finger
                                  .united(rounded(17.5, 20.5, 3, 7)) // middle finger, folded
                                  .united(rounded(20.5, 21.5, 3, 6)) // ring finger
                                  .united(rounded(23.5, 22.5, 3, 6)) // little finger
                                  .united(palm)
                                  .united(thumb.createStroke(thumbLine)); // thumb

    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(hand);
    p.drawLine(QPointF(17.5, 22), QPointF(17.5, 25));
    p.drawLine(QPointF(20.5, 22.5), QPointF(20.5, 25));
    p.drawLine(QPointF(23.5, 23.5), QPointF(23.5, 25.5));
}

QImage twoColours(QImage image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            if (qAlpha(c) < 128)
                line[x] = qRgba(0, 0, 0, 0);
            else
                line[x] = qGray(c) >= 128 ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 255);
        }
    }
    return image;
}

// ------------------------------------------------------------------ toolbar

// Exit: an open door with daylight behind it.
void drawDoor(QPainter& p)
{
    p.fillRect(QRectF(2, 24, 22, 1), QColor(0x55, 0x55, 0x55));
    p.fillRect(QRectF(6, 2, 14, 22), QColor(0x5c, 0x3d, 0x22));
    QLinearGradient light(8, 4, 18, 24);
    light.setColorAt(0, QColor(0xff, 0xfb, 0xde));
    light.setColorAt(1, QColor(0xff, 0xcf, 0x55));
    p.fillRect(QRectF(8, 4, 10, 20), light);
    QLinearGradient wood(8, 0, 14, 0);
    wood.setColorAt(0, QColor(0x8a, 0x52, 0x24));
    wood.setColorAt(1, QColor(0xb5, 0x74, 0x38));
    p.setBrush(wood);
    p.setPen(QPen(QColor(0x3e, 0x24, 0x10), 1));
    p.drawPath(polygonPath({QPointF(8, 4), QPointF(13.5, 6.5), QPointF(13.5, 22.5), QPointF(8, 24)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xc4, 0x30));
    p.drawEllipse(QPointF(12, 14.5), 0.9, 0.9);
}

// New game: a fresh sheet with a folded corner and a sparkle.
void drawSheet(QPainter& p)
{
    QLinearGradient paper(0, 2, 0, 24);
    paper.setColorAt(0, Qt::white);
    paper.setColorAt(1, QColor(0xe4, 0xea, 0xf2));
    p.setBrush(paper);
    p.setPen(QPen(QColor(0x4c, 0x58, 0x68), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(polygonPath(
        {QPointF(6.5, 2.5), QPointF(15.5, 2.5), QPointF(20.5, 7.5), QPointF(20.5, 23.5), QPointF(6.5, 23.5)}));
    p.setBrush(QColor(0xcf, 0xd7, 0xe2));
    p.setPen(QPen(QColor(0x4c, 0x58, 0x68), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawPath(polygonPath({QPointF(15.5, 2.5), QPointF(15.5, 7.5), QPointF(20.5, 7.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xb1, 0x00));
    const QPointF s(6.5, 5.5);
    p.drawPath(polygonPath({s + QPointF(0, -4), s + QPointF(1, -1), s + QPointF(4, 0), s + QPointF(1, 1),
                            s + QPointF(0, 4), s + QPointF(-1, 1), s + QPointF(-4, 0), s + QPointF(-1, -1)}));
}

// About: the information sign, a white i on a blue disc.
void drawInfo(QPainter& p)
{
    QRadialGradient disc(QPointF(13, 13), 11.5, QPointF(9, 8));
    disc.setColorAt(0, QColor(0x5c, 0xa8, 0xf0));
    disc.setColorAt(1, QColor(0x10, 0x52, 0xa6));
    p.setBrush(disc);
    p.setPen(QPen(QColor(0x0b, 0x38, 0x75), 1));
    p.drawEllipse(QPointF(13, 13), 11, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13, 7), 2, 2);
    p.drawPath(polygonPath({QPointF(10, 10), QPointF(15, 10), QPointF(15, 18), QPointF(16, 18), QPointF(16, 20),
                            QPointF(10, 20), QPointF(10, 18), QPointF(11, 18), QPointF(11, 12), QPointF(10, 12)}));
}

// An empty gilt picture frame.
void drawFrame(QPainter& p)
{
    const QPointF o1(3, 4), o2(23, 4), o3(23, 22), o4(3, 22);
    const QPointF i1(7, 8), i2(19, 8), i3(19, 18), i4(7, 18);
    p.setBrush(QColor(0xf3, 0xd2, 0x6e));
    p.drawPath(polygonPath({o1, o2, i2, i1}));
    p.setBrush(QColor(0xdc, 0xb0, 0x48));
    p.drawPath(polygonPath({o1, i1, i4, o4}));
    p.setBrush(QColor(0xa4, 0x76, 0x1e));
    p.drawPath(polygonPath({o4, i4, i3, o3}));
    p.setBrush(QColor(0xbc, 0x8a, 0x2a));
    p.drawPath(polygonPath({o2, o3, i3, i2}));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x5e, 0x40, 0x0c), 1));
    p.drawRect(QRectF(3.5, 4.5, 19, 17));
    p.drawRect(QRectF(6.5, 7.5, 13, 11));
}

// High scores: a ranked list, I, II and III, with gold, silver and bronze bars.
void drawRanking(QPainter& p)
{
    const QColor ink(0x1e, 0x2a, 0x3a);
    const std::array<QColor, 3> medal{QColor(0xe8, 0xb8, 0x1c), QColor(0xb4, 0xbc, 0xc6), QColor(0xc8, 0x7a, 0x3a)};
    for (int rank = 1; rank <= 3; ++rank) {
        const int top = 3 + 7 * (rank - 1);
        const int last = 3 + 2 * (rank - 1);
        p.fillRect(QRectF(2, top, last, 1), ink);
        p.fillRect(QRectF(2, top + 5, last, 1), ink);
        for (int stroke = 0; stroke < rank; ++stroke)
            p.fillRect(QRectF(3 + 2 * stroke, top + 1, 1, 4), ink);
        const auto& c = medal[static_cast<std::size_t>(rank - 1)];
        QLinearGradient bar(0, top, 0, top + 6);
        bar.setColorAt(0, mix(c, Qt::white, 0.45f));
        bar.setColorAt(1, c);
        p.setBrush(bar);
        p.setPen(QPen(mix(c, Qt::black, 0.5f), 1));
        p.drawRect(QRectF(10.5, top + 0.5, 15 - 3 * rank, 5));
        p.setPen(Qt::NoPen);
    }
}

// ------------------------------------------------------------------ writing

class Writer {
public:
    Writer(QString icons, QString pictures) : icons_(std::move(icons)), pictures_(std::move(pictures)) {}

    void ico(const QString& name, const Drawing& draw)
    {
        QString error;
        if (!orbenza::tools::writeIco(icons_ + u'/' + name, {render(32, 32, draw), render(32, 64, draw)}, &error))
            fail(error);
    }

    // The program's own icon, as Windows shows it in the Explorer, the Start
    // menu and the task bar: one image per size in one file beside the PNGs.
    void programIco(const QString& name, const QList<int>& sizes, const Drawing& draw)
    {
        QList<QImage> images;
        for (int size : sizes)
            images.append(render(32, size, draw));
        QString error;
        if (!orbenza::tools::writeIco(pictures_ + u'/' + name, images, &error))
            fail(error);
    }

    void png(const QString& name, const QImage& image)
    {
        const QString path = pictures_ + u'/' + name;
        if (!image.save(path, "PNG"))
            fail(path + QStringLiteral(": cannot write"));
    }

    // A picture at 100 % and, as name@2x, at 200 %.
    void png2x(
        const QString& name, int logical, const Drawing& draw,
        const std::function<QImage(QImage)>& finish = [](const QImage& i) { return i; })
    {
        png(name + QStringLiteral(".png"), finish(render(logical, logical, draw)));
        png(name + QStringLiteral("@2x.png"), finish(render(logical, 2 * logical, draw)));
    }

    bool ok() const { return ok_; }

private:
    void fail(const QString& message)
    {
        QTextStream(stderr) << message << '\n';
        ok_ = false;
    }

    QString icons_;
    QString pictures_;
    bool ok_ = true;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString icons;
    QString pictures;
    if (args.size() == 1) {
        icons = QDir(args[0]).filePath(QStringLiteral("icons"));
        pictures = QDir(args[0]).filePath(QStringLiteral("ui/pictures"));
    } else if (args.size() == 2) {
        icons = args[0];
        pictures = args[1];
    } else {
        QTextStream(stderr) << "usage: orbenza_draw_icons REPOSITORY_ROOT\n"
                               "       orbenza_draw_icons ICONS_DIR PICTURES_DIR\n";
        return 2;
    }
    for (const QString& dir : {icons, pictures}) {
        if (!QDir().mkpath(dir)) {
            QTextStream(stderr) << dir << ": cannot create the folder\n";
            return 1;
        }
    }

    Writer out(icons, pictures);
    for (int n = 1; n <= 9; ++n)
        out.ico(QString::number(n) + QStringLiteral(".ico"), cellPicture(n));
    for (int n = 1; n <= 7; ++n)
        out.ico(QStringLiteral("d") + QString::number(n) + QStringLiteral(".ico"), dragPicture(n));

    out.png(QStringLiteral("window_icon.png"), render(32, 32, drawRedBall));
    for (int size : {32, 64, 128, 256})
        out.png(QStringLiteral("app_icon_%1.png").arg(size), render(32, size, drawRedBall));
    out.programIco(QStringLiteral("app_icon.ico"), {16, 32, 48, 256}, drawRedBall);
    out.png(QStringLiteral("about_ball.png"), render(30, 30, drawAboutBall));
    out.png2x(QStringLiteral("hand_cursor"), 32, drawHand, twoColours);
    out.png2x(QStringLiteral("toolbar_1_exit"), 26, drawDoor);
    out.png2x(QStringLiteral("toolbar_2_new"), 26, drawSheet);
    out.png2x(QStringLiteral("toolbar_3_about"), 26, drawInfo);
    out.png2x(QStringLiteral("toolbar_4_frame"), 26, drawFrame);
    out.png2x(QStringLiteral("toolbar_5_scores"), 26, drawRanking);
    return out.ok() ? 0 : 1;
}
