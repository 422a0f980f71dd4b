/*
 * Turns encoded image bytes into raw RGBA pixels and gives them a D-Bus form. The type has to be
 * registered before an image travels inside a variant; the two stream operators then write and
 * read the fields in the same order, which is the wire layout.
 */
#include "NotificationImage.h"

#include <QDBusMetaType>
#include <QImage>

namespace varnhold {

std::optional<NotificationImage> NotificationImage::fromEncoded(const QByteArray &encoded)
{
    QImage image = QImage::fromData(encoded);
    if (image.isNull())
        return std::nullopt;
    // Four bytes a pixel in R, G, B, A order on any machine, which is what the untouched defaults
    // for alpha, sample bits and channels describe.
    image.convertTo(QImage::Format_RGBA8888);
    NotificationImage raw;
    raw.width = image.width();
    raw.height = image.height();
    raw.rowstride = int(image.bytesPerLine());
    // A deep copy, because the pixels belong to `image`, which is gone on return.
    raw.data = QByteArray(reinterpret_cast<const char *>(image.constBits()), qsizetype(image.sizeInBytes()));
    return raw;
}

void NotificationImage::registerType()
{
    static const int once = [] {
        qDBusRegisterMetaType<NotificationImage>();
        return 0;
    }();
    Q_UNUSED(once);
}

QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowstride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

} // namespace varnhold
