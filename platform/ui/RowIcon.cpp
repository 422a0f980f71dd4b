/*
 * Centres an image, scaled to fit with its proportions kept, on a rounded square tile; a null
 * image gives a null icon.
 */
#include "RowIcon.h"

#include <QPainter>
#include <QPixmap>

namespace varnhold {

QIcon rowIcon(const QImage &image, int size)
{
    if (image.isNull())
        return {};
    QPixmap tile(size, size);
    tile.fill(Qt::transparent);
    {
        // The block ends the painting before the tile is copied into the icon.
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xf7, 0xf7, 0xf7));
        painter.drawRoundedRect(QRectF(tile.rect()), size / 6.0, size / 6.0);
        const int inset = size / 10;
        const QRect inner = tile.rect().adjusted(inset, inset, -inset, -inset);
        const QImage scaled = image.scaled(inner.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // With size 32 the inset is 3 and the inner square 26, so a 100x50 image becomes 26x13 and
        // lands at (3, 9).
        painter.drawImage(inner.x() + (inner.width() - scaled.width()) / 2,
                          inner.y() + (inner.height() - scaled.height()) / 2, scaled);
    }
    QIcon icon;
    for (QIcon::Mode mode : { QIcon::Normal, QIcon::Active, QIcon::Selected })
        icon.addPixmap(tile, mode);
    return icon;
}

} // namespace varnhold
