// window_probe.cpp: reads the game's window off the X display for the end-to-end test.
//
//   window_probe cells WINDOW-ID    the fingerprints of the 81 cells (first
//                                   line), of the three previews (second)
//                                   and of a patch of background (third)
//   window_probe save WINDOW-ID PNG the window's picture, for a failure report
//
// The window shows every picture pixel for pixel at 100 %, so two cells that
// show the same picture have the same fingerprint, and the script can tell
// empty cells, balls and their colours apart by fingerprints alone.
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

namespace {

constexpr int Width = 356;
constexpr int Height = 410;
constexpr int Size = 32;

QString Fingerprint(const QImage& window, int left, int top)
{
    const QImage part = window.copy(left, top, Size, Size).convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < Size; ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(part.constScanLine(y)), Size * 4));
    return QString::fromLatin1(hash.result().toHex().left(12));
}

int PrintCells(const QImage& image)
{
    if (image.width() != Width || image.height() != Height) {
        std::fprintf(stderr, "window is %dx%d, not %dx%d\n", image.width(), image.height(), Width, Height);
        return 1;
    }

    QStringList cells;
    for (int n = 1; n <= 81; ++n)
        cells << Fingerprint(image, 28 + Size * ((n - 1) % 9), 92 + Size * ((n - 1) / 9));
    QStringList previews;
    for (int s = 1; s <= 3; ++s)
        previews << Fingerprint(image, 92 + Size * s, 44);
    // Left of the previews, below the toolbar: nothing but the background.
    const QString background = Fingerprint(image, 0, 48);
    std::printf("%s\n%s\n%s\n", qPrintable(cells.join(QLatin1Char(' '))), qPrintable(previews.join(QLatin1Char(' '))),
                qPrintable(background));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || (args[1] == QLatin1String("save") && args.size() < 4)) {
        std::fprintf(stderr, "usage: window_probe cells|save WINDOW-ID [PNG]\n");
        return 2;
    }
    bool ok = false;
    const WId window = args[2].toULongLong(&ok, 0);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!ok || !screen)
        return 2;
    const QImage image = screen->grabWindow(window).toImage();
    if (args[1] == QLatin1String("save"))
        return image.save(args[3]) ? 0 : 1;
    return PrintCells(image);
}
