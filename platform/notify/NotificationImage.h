#pragma once
// The raw image form of the freedesktop notification protocol's "image-data" hint,
// signature (iiibiiay): width, height, row stride, has alpha, bits per sample, channels,
// pixel bytes (RGBA, 8 bits each, rows of `rowstride` bytes).

#include <QByteArray>
#include <QDBusArgument>
#include <QMetaType>

#include <optional>

namespace varnhold {

struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;

    // Nullopt when `encoded` is no image QImage can read.
    static std::optional<NotificationImage> fromEncoded(const QByteArray &encoded);
    static void registerType();
};

QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image);
const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image);

} // namespace varnhold

Q_DECLARE_METATYPE(varnhold::NotificationImage)
