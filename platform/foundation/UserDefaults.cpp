#include "UserDefaults.h"

#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <cmath>
#include <vector>

Q_LOGGING_CATEGORY(lcDefaults, "varnhold.defaults", QtWarningMsg)

namespace varnhold {
namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// The leading number of a string, as strtod reads it; 0 when there is none.
double leadingNumber(const QString &s)
{
    const QByteArray bytes = s.trimmed().toUtf8();
    return std::strtod(bytes.constData(), nullptr);
}

} // namespace

UserDefaults::UserDefaults(QString path)
    : m_path(std::move(path))
{
    if (m_path.isEmpty() || !QFile::exists(m_path))
        return;
    const auto stored = readPropertyListFile(m_path);
    if (stored && stored->typeId() == QMetaType::QVariantMap) {
        m_values = stored->toMap();
        return;
    }
    const QString aside = m_path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmss"));
    QFile::rename(m_path, aside);
    qCWarning(lcDefaults, "settings file %s is not a property-list dictionary; kept as %s, starting empty",
              qPrintable(m_path), qPrintable(aside));
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::lookup(const QString &key) const
{
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    return m_registered.value(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return lookup(key);
}

QVariant UserDefaults::registeredValueForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_registered.value(key);
}

std::optional<QString> UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumber(v)) {
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return QString::number(v.toDouble(), 'g', 17);
        return v.toString();
    }
    return std::nullopt;
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return leadingNumber(s) != 0.0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        return std::isfinite(d) ? qint64(d) : 0;
    }
    if (isNumber(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        const double d = leadingNumber(v.toString());
        return std::isfinite(d) ? qint64(d) : 0;
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return leadingNumber(v.toString());
    return 0.0;
}

float UserDefaults::floatForKey(const QString &key) const
{
    return float(doubleForKey(key));
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    QVariant now;
    std::vector<Observer> toCall;
    {
        std::lock_guard lock(m_mutex);
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
        if (!m_path.isEmpty()) {
            m_lastWriteOk = writePropertyListFile(m_path, m_values);
            if (!m_lastWriteOk)
                qCWarning(lcDefaults, "could not write settings file %s; the old file is kept", qPrintable(m_path));
        }
        now = lookup(key);
        for (const auto &[id, entry] : m_observers) {
            if (entry.first == key)
                toCall.push_back(entry.second);
        }
    }
    for (const Observer &observer : toCall)
        observer(key, now);
}

QVariantMap UserDefaults::persistentValues() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool UserDefaults::lastWriteSucceeded() const
{
    std::lock_guard lock(m_mutex);
    return m_lastWriteOk;
}

int UserDefaults::addObserver(const QString &key, Observer observer)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::make_pair(key, std::move(observer)));
    return id;
}

void UserDefaults::removeObserver(int id)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

} // namespace varnhold
