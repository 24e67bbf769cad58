// pictures.cpp: reads the sixteen icon files and keeps the size that suits the screen.
#include "pictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cmath>

QString Pictures::cellFile(int k)
{
    return QStringLiteral("icons/%1.ico").arg(k);
}

QString Pictures::dragFile(int k)
{
    return QStringLiteral("icons/d%1.ico").arg(k);
}

bool Pictures::load(qreal devicePixelRatio, QString* error)
{
    for (int k = 1; k <= 9; ++k)
        if (!loadIcon(cellFile(k), devicePixelRatio, &Cell.at(static_cast<std::size_t>(k)), error))
            return false;
    for (int k = 1; k <= 7; ++k)
        if (!loadIcon(dragFile(k), devicePixelRatio, &Drag.at(static_cast<std::size_t>(k)), error))
            return false;
    return true;
}

bool Pictures::loadIcon(const QString& fileName, qreal devicePixelRatio, QPixmap* picture,
                        QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QCoreApplication::translate("Pictures", "Cannot load the picture %1: %2")
                         .arg(fileName, reason);
        return false;
    };

    // Opening the file ourselves gives the system's own reason ("No such file
    // or directory", "Permission denied") rather than the image reader's.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());

    // An .ico holds several images; take the smallest one that covers the
    // screen's pixels, or the largest there is. Their sizes stand in the
    // file's directory, so only the image taken is decoded; should it turn
    // out another size than the directory said, every image is looked at.
    const int wanted = static_cast<int>(std::ceil(Size * devicePixelRatio));
    const auto better = [wanted](int width, int bestWidth) { // bestWidth 0: none yet
        const bool covers = width >= wanted;
        const bool bestCovers = bestWidth >= wanted;
        return bestWidth == 0 || (covers && (!bestCovers || width < bestWidth))
               || (!covers && !bestCovers && width > bestWidth);
    };
    QImageReader reader(&file, "ico");
    const int count = reader.imageCount();
    int chosen = -1;
    int chosenWidth = 0;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        if (size.width() > 0 && size.width() == size.height() && better(size.width(), chosenWidth)) {
            chosen = i;
            chosenWidth = size.width();
        }
    }
    QImage best;
    if (chosen >= 0 && reader.jumpToImage(chosen)) {
        best = reader.read();
        if (best.size() != QSize(chosenWidth, chosenWidth))
            best = QImage();
    }
    for (int i = 0, all = best.isNull() ? count : 0; i < all; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && image.width() == image.height()
            && better(image.width(), best.isNull() ? 0 : best.width()))
            best = image;
    }
    if (best.isNull()) {
        // The ico reader has no words of its own for a file that is no icon.
        if (count <= 0 || reader.error() == QImageReader::UnknownError)
            return fail(QCoreApplication::translate("Pictures", "the file is not an icon"));
        return fail(reader.errorString());
    }

    *picture = QPixmap::fromImage(best);
    picture->setDevicePixelRatio(static_cast<qreal>(best.width()) / Size);
    return true;
}
