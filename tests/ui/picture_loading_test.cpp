// SPDX-License-Identifier: MIT
// picture_loading_test.cpp: Qt Test checks of how the game reads its sixteen pictures: the committed icons load at either scale, and what is no usable icon is refused at once with the start-up message.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "form1.h"
#include "pictures.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void PutLe(QByteArray& out, quint32 value, int width)
{
    for (int k = 0; k < width; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// A PNG of one colour, side x side: small on disk, big once decoded.
QByteArray Png(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// An .ico whose `entries` directory entries all point at one image; each
// entry claims `claimedSide` pixels (256 is written as 0, as the format does).
QByteArray IcoOf(const QByteArray& image, int entries, int claimedSide)
{
    QByteArray ico;
    PutLe(ico, 0, 2);
    PutLe(ico, 1, 2);
    PutLe(ico, static_cast<quint32>(entries), 2);
    const auto offset = static_cast<quint32>(6 + 16 * entries);
    for (int i = 0; i < entries; ++i) {
        PutLe(ico, claimedSide == 256 ? 0 : static_cast<quint32>(claimedSide), 1);
        PutLe(ico, claimedSide == 256 ? 0 : static_cast<quint32>(claimedSide), 1);
        PutLe(ico, 0, 2);
        PutLe(ico, 1, 2);  // planes
        PutLe(ico, 32, 2); // bits per pixel
        PutLe(ico, static_cast<quint32>(image.size()), 4);
        PutLe(ico, offset, 4);
    }
    return ico + image;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class PictureLoadingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void committedIconsLoad_data();
    void committedIconsLoad();
    void unusablePictureIsRefused_data();
    void unusablePictureIsRefused();

private:
    QString RepoRoot;
    std::unique_ptr<QTemporaryDir> WorkDir;
};

void PictureLoadingTest::init()
{
    // A folder of its own with a copy of the pictures, which a test may spoil.
    if (RepoRoot.isEmpty())
        RepoRoot = QDir::currentPath();
    WorkDir = std::make_unique<QTemporaryDir>();
    QVERIFY(WorkDir->isValid());
    QVERIFY(QDir(WorkDir->path()).mkdir(QStringLiteral("icons")));
    const QDir icons(RepoRoot + QStringLiteral("/icons"));
    for (const QString& name : icons.entryList({QStringLiteral("*.ico")}, QDir::Files))
        QVERIFY(QFile::copy(icons.filePath(name), WorkDir->filePath(QStringLiteral("icons/") + name)));
    QVERIFY(QDir::setCurrent(WorkDir->path()));
}

void PictureLoadingTest::cleanup()
{
    QDir::setCurrent(RepoRoot);
    WorkDir.reset();
}

void PictureLoadingTest::committedIconsLoad_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("pixels"); // the image each file must give
    QTest::newRow("100 %") << qreal(1) << 32;
    QTest::newRow("150 %") << qreal(1.5) << 64;
    QTest::newRow("200 %") << qreal(2) << 64;
    QTest::newRow("300 %, none large enough") << qreal(3) << 64;
}

// All sixteen committed icons load, each taking the smallest image that
// covers the screen's pixels (or the largest), 32 x 32 logical pixels.
void PictureLoadingTest::committedIconsLoad()
{
    QFETCH(qreal, scale);
    QFETCH(int, pixels);
    Pictures pictures;
    QString error;
    QVERIFY2(pictures.load(scale, &error), qPrintable(error));
    for (int k = 1; k <= 9; ++k) {
        QCOMPARE(pictures.cell(k).width(), pixels);
        QCOMPARE(pictures.cell(k).deviceIndependentSize(), QSizeF(32, 32));
    }
    for (int k = 1; k <= 7; ++k) {
        QCOMPARE(pictures.drag(k).width(), pixels);
        QCOMPARE(pictures.drag(k).deviceIndependentSize(), QSizeF(32, 32));
    }
}

using Spoil = std::function<bool(const QString& path)>;
Q_DECLARE_METATYPE(Spoil)

void PictureLoadingTest::unusablePictureIsRefused_data()
{
    QTest::addColumn<Spoil>("spoil"); // turns icons/3.ico into something else
    QTest::addColumn<QString>("reason");

    const auto replaceWith = [](const QByteArray& bytes) {
        return Spoil([bytes](const QString& path) { return QFile::remove(path) && WriteFile(path, bytes); });
    };
    QTest::newRow("folder") << Spoil([](const QString& path) { return QFile::remove(path) && QDir().mkdir(path); })
                            << QStringLiteral("Is a directory");
#ifdef Q_OS_UNIX
    // Opening a FIFO for reading waits for a writer: the start-up must not.
    QTest::newRow("FIFO") << Spoil([](const QString& path) {
        return QFile::remove(path) && mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    }) << QStringLiteral("Not a regular file");
    QTest::newRow("link to a FIFO") << Spoil([](const QString& path) {
        const QString fifo = path + QStringLiteral(".fifo");
        return QFile::remove(path) && mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0
               && QFile::link(QFileInfo(fifo).absoluteFilePath(), path);
    }) << QStringLiteral("Not a regular file");
    QTest::newRow("dangling link") << Spoil([](const QString& path) {
        return QFile::remove(path) && QFile::link(path + QStringLiteral(".gone"), path);
    }) << QStringLiteral("Dangling symbolic link");
#endif
    // Decoding every entry of this one at its full size took most of a
    // minute; refused by its directory alone, it costs nothing.
    QTest::newRow("2000 entries, all one 2048 px PNG")
        << replaceWith(IcoOf(Png(2048), 2000, 256)) << QStringLiteral("2000 images, more than 64");
    // Within the count, each entry is refused by the size in its image's
    // own header, whatever the directory claims, before it is decoded.
    QTest::newRow("64 entries, all one 2048 px PNG")
        << replaceWith(IcoOf(Png(2048), 64, 256)) << QStringLiteral("2048 pixels, more than 256");
    QTest::newRow("a 2048 px PNG called 32 px")
        << replaceWith(IcoOf(Png(2048), 1, 32)) << QStringLiteral("2048 pixels, more than 256");
    QTest::newRow("over a mebibyte") << replaceWith(IcoOf(Png(32) + QByteArray(1 << 20, '\0'), 1, 32))
                                     << QStringLiteral("larger than 1024 KiB");
    QTest::newRow("no icon at all") << replaceWith("this is no picture at all") << QStringLiteral("not an icon");
    QTest::newRow("entry beyond the end")
        << replaceWith(IcoOf(Png(32), 1, 32).left(40)) << QStringLiteral("not an icon");
}

// A picture that is no usable icon stops the start-up with the message that
// names the file and the reason; none of them may hang it (a hang ends the
// test program after 30 s, failing it).
void PictureLoadingTest::unusablePictureIsRefused()
{
    QFETCH(Spoil, spoil);
    QFETCH(QString, reason);
    const QString path = QStringLiteral("icons/3.ico");
    QVERIFY(spoil(path));

    Form1 form;
    QString error;
#ifdef Q_OS_UNIX
    alarm(30);
#endif
    const bool loaded = form.load(&error);
#ifdef Q_OS_UNIX
    alarm(0);
#endif
    QVERIFY(!loaded);
    QVERIFY2(error.startsWith(QStringLiteral("Cannot load the picture icons/3.ico: ")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_MAIN(PictureLoadingTest)
#include "picture_loading_test.moc"
