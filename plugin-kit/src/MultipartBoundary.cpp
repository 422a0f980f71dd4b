/*
 * Makes a random boundary name and formats form fields with it. Call reset() before the first
 * part() and not again until the body is closed, since each part reads the current name.
 */
#include <varnhold/MultipartBoundary.h>

#include <QRandomGenerator>

namespace varnhold {

void MultipartBoundary::reset(int length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QStringLiteral("VarnholdFormBoundary");
    // sizeof counts the closing NUL, hence the minus one: 62 characters, indexes 0 to 61.
    for (int i = 0; i < length; ++i)
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
    std::lock_guard lock(m_mutex);
    m_name = name;
}

QString MultipartBoundary::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

QString MultipartBoundary::part(const QString &fieldName, const std::optional<QString> &value) const
{
    return boundary() + QStringLiteral("\r\nContent-Disposition: form-data; name=\"") + fieldName
        + QStringLiteral("\"\r\n\r\n") + value.value_or(QString()) + QStringLiteral("\r\n");
}

QString MultipartBoundary::boundary() const
{
    return QStringLiteral("--") + name();
}

} // namespace varnhold
