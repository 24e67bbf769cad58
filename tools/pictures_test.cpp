// SPDX-License-Identifier: MIT
// Tests of the icon writer and of the committed pictures: sizes, alpha, the pointer's hot spot.
#include "ico_file.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <utility>

namespace {

// A function rather than a QString made before main(): Qt's strings belong to the application's lifetime.
QString root()
{
    // ORBENZA_SOURCE_ROOT must expand to a plain string literal, because QStringLiteral builds its
    // data at compile time. Callers append paths that start with a slash.
    return QStringLiteral(ORBENZA_SOURCE_ROOT);
}

// An image whose every pixel tells its place, so that a flipped, shifted or
// colour-swapped read-back shows; some pixels are clear, some half clear.
QImage pattern(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The last branch yields 1 to 254, so a faint pixel is never taken for a clear or an
            // opaque one. At (0, 0) alpha is 0, at (3, 0) it is 255, and at (1, 0) it is 11 % 254
            // + 1 = 12.
            const int alpha = (x + 2 * y) % 7 == 0 ? 0 : (x % 3 == 0 ? 255 : (x * 11 + y * 5) % 254 + 1);
            image.setPixel(x, y, qRgba((x * 7) % 256, (y * 13) % 256, (x * 3 + y * 29) % 256, alpha));
        }
    }
    return image;
}

// Reads count bytes, at most 4, as a little-endian number by starting from the highest one: 28 01
// gives 0x0128. The cast to quint8 keeps bytes of 0x80 and above from being sign-extended over the
// bytes already gathered. The whole range must lie inside the array.
quint32 le(const QByteArray& bytes, qsizetype at, int count)
{
    quint32 v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v << 8 | static_cast<quint8>(bytes.at(at + i));
    return v;
}

QList<QImage> readAll(const QString& path)
{
    QImageReader reader(path);
    QList<QImage> images;
    // A file that cannot be read gives no positive count, so the result is an empty list and the
    // callers' comparison of the number of images fails.
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        // A failed read adds a null image, which keeps the list's length and shows up later as a
        // wrong size.
        images.append(reader.read().convertToFormat(QImage::Format_ARGB32));
        reader.jumpToNextImage();
    }
    return images;
}

} // namespace

// QTest's main makes the test object itself, without a parent.
class PicturesTest : public QObject { // clazy:exclude=ctor-missing-parent-argument
    Q_OBJECT

private slots:
    void icoReadsBack_data()
    {
        // The column's name and type must match the QFETCH in icoReadsBack, which runs once per
        // row.
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("32 and 64, as the game's pictures") << QList<int>{32, 64};
        // 20 pixels need 3 mask bytes but take (20 + 31) / 32 * 4 = 4, and 48 pixels need 6 but
        // take 8. With 32 and 64 there is no padding to get wrong.
        QTest::newRow("width not a multiple of 32: padded mask rows") << QList<int>{20, 48};
        QTest::newRow("256, written as 0 in the directory") << QList<int>{16, 256};
    }

    // Checks the writer in two ways: first the pixels as Qt decodes them, then the raw bytes
    // against offsets and lengths worked out here independently of the writer's code.
    void icoReadsBack()
    {
        QFETCH(QList<int>, sizes);
        QList<QImage> written;
        for (int size : sizes)
            written.append(pattern(size));
        // The folder and the icon in it are deleted when dir goes out of scope, also when a failed
        // check returns early.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("pattern.ico"));
        QString error;
        QVERIFY2(orbenza::tools::writeIco(path, written, &error), qPrintable(error));

        const QList<QImage> read = readAll(path);
        // Must come before the loop, which indexes both lists by the same i.
        QCOMPARE(read.size(), written.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].size(), written[i].size());
            for (int y = 0; y < read[i].height(); ++y) {
                for (int x = 0; x < read[i].width(); ++x) {
                    const QRgb want = written[i].pixel(x, y);
                    const QRgb got = read[i].pixel(x, y);
                    // Qt keeps the pixels premultiplied, which rounds faint ones.
                    const QRgb wantP = qPremultiply(want);
                    const QRgb gotP = qPremultiply(got);
                    QCOMPARE(qAlpha(got), qAlpha(want));
                    // Alpha has to match exactly, colour only to within 1 after premultiplying.
                    // Pixel (1, 0) has red 7 at alpha 12, which premultiplies to 0 and may be read
                    // back as 0: 7 away from the original, yet equal in this comparison.
                    QVERIFY2(std::abs(qRed(gotP) - qRed(wantP)) <= 1 && std::abs(qGreen(gotP) - qGreen(wantP)) <= 1
                                 && std::abs(qBlue(gotP) - qBlue(wantP)) <= 1,
                             qPrintable(QStringLiteral("pixel (%1, %2): %3 for %4")
                                            .arg(x)
                                            .arg(y)
                                            .arg(got, 8, 16)
                                            .arg(want, 8, 16)));
                }
            }
        }
        // Windows also reads the directory and the AND masks, which Qt skips
        // when the colour bitmap has alpha: check them byte by byte.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(le(bytes, 4, 2), static_cast<quint32>(sizes.size()));
        // The first bitmap follows the 6-byte header and one 16-byte entry per image, so two
        // images put it at 38.
        quint32 expectedOffset = 6 + 16 * static_cast<quint32>(sizes.size());
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const int size = sizes[i];
            const qsizetype entry = 6 + 16 * i;
            QCOMPARE(le(bytes, entry, 1), static_cast<quint32>(size % 256));
            const quint32 length = le(bytes, entry + 8, 4);
            const quint32 offset = le(bytes, entry + 12, 4);
            const int stride = (size + 31) / 32 * 4;
            QCOMPARE(offset, expectedOffset);
            // Header, colour pixels and mask: size 20 gives 40 + 1600 + 80 = 1720. In the row with
            // 20 and 48 the second bitmap therefore starts at 38 + 1720 = 1758.
            QCOMPARE(length, static_cast<quint32>(40 + size * size * 4 + stride * size));
            QCOMPARE(le(bytes, offset + 8, 4), static_cast<quint32>(2 * size));
            expectedOffset += length;
            const qsizetype mask = offset + 40 + size * size * 4;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    // Rows are stored bottom-up and the leftmost pixel is the highest bit. For
                    // size 20, the clear pixel (9, 6) is in stored row 13, at byte 13 * 4 + 1 = 53
                    // of the mask, bit 0x40.
                    const auto byte = static_cast<quint8>(bytes.at(mask + qsizetype{size - 1 - y} * stride + x / 8));
                    const bool clear = (byte & (0x80 >> (x % 8))) != 0;
                    QCOMPARE(clear, qAlpha(written[i].pixel(x, y)) == 0);
                }
            }
        }
        // After the loop expectedOffset is the end of the last bitmap, so this rules out both a
        // truncated file and trailing bytes.
        QCOMPARE(static_cast<quint32>(bytes.size()), expectedOffset);

        const QList<QSize> available = QIcon(path).availableSizes();
        for (int size : std::as_const(sizes))
            QVERIFY2(available.contains(QSize(size, size)), qPrintable(QString::number(size)));
    }

    void gameIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cell");
        // The names follow the loops in draw_icons.cpp. Only 1 to 7 have a drag picture, as 8 and
        // 9 show no marked ball.
        for (int n = 1; n <= 9; ++n)
            QTest::newRow(qPrintable(QStringLiteral("%1.ico").arg(n))) << QStringLiteral("%1.ico").arg(n) << true;
        for (int n = 1; n <= 7; ++n)
            QTest::newRow(qPrintable(QStringLiteral("d%1.ico").arg(n))) << QStringLiteral("d%1.ico").arg(n) << false;
    }

    // Every picture file holds a 32 x 32 image and a 64 x 64 one of the same
    // picture; cell pictures cover their whole cell, drag pictures only the ball.
    void gameIcons()
    {
        QFETCH(QString, name);
        QFETCH(bool, cell);
        const QString path = root() + QStringLiteral("/icons/") + name;
        const QList<QImage> images = readAll(path);
        // Guards the indexing below, which also relies on the writer's order: the small image
        // first.
        QCOMPARE(images.size(), 2);
        QCOMPARE(images[0].size(), QSize(32, 32));
        QCOMPARE(images[1].size(), QSize(64, 64));
        const QList<QSize> available = QIcon(path).availableSizes();
        QVERIFY(available.contains(QSize(32, 32)));
        QVERIFY(available.contains(QSize(64, 64)));

        for (const QImage& image : images) {
            const int last = image.width() - 1;
            const int middle = image.width() / 2;
            if (cell) {
                for (int y = 0; y <= last; ++y)
                    for (int x = 0; x <= last; ++x)
                        QCOMPARE(qAlpha(image.pixel(x, y)), 255);
            } else {
                // The ball has radius 12 around 15.5 and so spans 3.5 to 27.5 of the 32 logical
                // pixels, which leaves the corners clear and the middle covered at both sizes.
                for (QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
                    QCOMPARE(qAlpha(image.pixel(corner)), 0);
                QCOMPARE(qAlpha(image.pixel(middle, middle)), 255);
            }
        }
        const QImage halved = images[1].scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb a = images[0].pixel(x, y);
                const QRgb b = halved.pixel(x, y);
                difference +=
                    std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        }
        // The sum is divided by 3072 colour values, so the average difference must stay below 12
        // of 255, a total of 36864. That leaves room for edges that antialias differently at the
        // two sizes.
        QVERIFY2(difference / (32 * 32 * 3) < 12, "the 64 x 64 image is not the 32 x 32 one drawn larger");
    }

    void windowPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::newRow("window icon") << QStringLiteral("window_icon.png") << 32;
        QTest::newRow("About ball") << QStringLiteral("about_ball.png") << 30;
        for (int size : {32, 64, 128, 256})
            QTest::newRow(qPrintable(QStringLiteral("app icon %1").arg(size)))
                << QStringLiteral("app_icon_%1.png").arg(size) << size;
        // Toolbar pictures are drawn on 26 logical pixels, so the @2x file has to measure 52.
        for (const char* name :
             {"toolbar_1_exit", "toolbar_2_new", "toolbar_3_about", "toolbar_4_frame", "toolbar_5_scores"}) {
            QTest::newRow(name) << QStringLiteral("%1.png").arg(QLatin1String(name)) << 26;
            QTest::newRow(qPrintable(QStringLiteral("%1@2x").arg(QLatin1String(name))))
                << QStringLiteral("%1@2x.png").arg(QLatin1String(name)) << 52;
        }
    }

    // Each picture has its size and a clear background around something drawn.
    void windowPictures()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        const QImage image(root() + QStringLiteral("/ui/pictures/") + name);
        // An unreadable file gives a null image; stopping here names the picture instead of
        // reporting only a wrong size.
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
        // More than an eighth of the pixels must be fully opaque, so an empty or merely faint
        // picture fails. At 26 x 26 the integer division gives 84, so 85 are needed.
        QVERIFY(opaque > size * size / 8);
    }

    // The program's icon in the Windows build: the red ball at each size
    // Windows asks for, in that order, each drawn on a clear background.
    void programIcon()
    {
        const QList<QImage> images = readAll(root() + QStringLiteral("/ui/pictures/app_icon.ico"));
        QCOMPARE(images.size(), 4);
        // Must list the same sizes in the same order as the programIco call in draw_icons.cpp; the
        // count check above keeps sizes[i] in range.
        const QList<int> sizes{16, 32, 48, 256};
        for (qsizetype i = 0; i < images.size(); ++i) {
            const QImage& image = images[i];
            const int size = sizes[i];
            QCOMPARE(image.size(), QSize(size, size));
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            const QRgb middle = image.pixel(size / 2, size / 2);
            QCOMPARE(qAlpha(middle), 255);
            // The ball's base colour has red ahead of green by 180 and of blue by 188, and the
            // lightest body shade, half white, halves that. A margin of 60 allows for shading but
            // fails a grey ball or one with red and blue swapped.
            QVERIFY2(qRed(middle) > qGreen(middle) + 60 && qRed(middle) > qBlue(middle) + 60,
                     qPrintable(QStringLiteral("%1 px: %2").arg(size).arg(middle, 8, 16)));
        }
    }

    void handPointer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("scale");
        QTest::newRow("100 %") << QStringLiteral("hand_cursor.png") << 1;
        QTest::newRow("200 %") << QStringLiteral("hand_cursor@2x.png") << 2;
    }

    // Black and white on clear only, and the fingertip is the hot spot (15, 15):
    // nothing above it, the tip black and the finger white below it.
    void handPointer()
    {
        QFETCH(QString, name);
        QFETCH(int, scale);
        const QImage image =
            QImage(root() + QStringLiteral("/ui/pictures/") + name).convertToFormat(QImage::Format_ARGB32);
        // Also catches a file that did not load, since a null image stays null through the
        // conversion and has size 0 x 0.
        QCOMPARE(image.size(), QSize(32 * scale, 32 * scale));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                const bool clear = qAlpha(c) == 0;
                // qRgb sets alpha to 255, so these comparisons also reject half-transparent black
                // or white.
                QVERIFY2(clear || c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255),
                         qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
                if (y < 15 * scale)
                    QVERIFY2(clear, qPrintable(QStringLiteral("pixel (%1, %2) above the tip").arg(x).arg(y)));
            }
        }
        // At 200 % the hot spot is a block of 2 x 2 pixels, (30, 30) to (31, 31), and all of it
        // must be black.
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
                QCOMPARE(image.pixel(15 * scale + dx, 15 * scale + dy), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(15 * scale, 17 * scale), qRgb(255, 255, 255));
    }
};

// QTEST_MAIN chooses the application class by the Qt modules in the build; the QIcon checks need
// the GUI one. The .moc include after it is required because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
