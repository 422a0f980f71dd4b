/*
 * Looks values up in two layers, stored ones over registered ones, and converts them leniently to
 * the type asked for. A change lands in memory at once and wakes a writer thread, which waits a
 * while so that later changes share its write. Counters keep the changes made, attempted and
 * written apart, so a failed write is tried again after the next change, by synchronize() or by
 * the destructor. m_mutex guards values, counters and observers; m_writeMutex, taken before it,
 * keeps file writes one after another.
 */
#include <varnhold/foundation/UserDefaults.h>

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/JsonText.h>
#include <varnhold/foundation/PropertyList.h>

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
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

// NaN reads as 0 and infinities as the largest finite values.
double toFiniteDouble(double d)
{
    // NaN compares false with both bounds, so clamp would hand it back unchanged; it has to go
    // first.
    if (std::isnan(d))
        return 0.0;
    return std::clamp(d, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

} // namespace

UserDefaults::UserDefaults(QString path, std::chrono::milliseconds writeDelay)
    : m_path(std::move(path))
    , m_writeDelay(writeDelay)
{
    // A missing file is an ordinary first start: no warning, nothing to move.
    if (m_path.isEmpty() || !QFile::exists(m_path))
        return;
    QString problem;
    const auto stored = readPropertyListFile(m_path, &problem);
    if (stored && stored->typeId() == QMetaType::QVariantMap) {
        m_values = stored->toMap();
        return;
    }
    // The file parsed but its root is another type, such as an array; it is set aside like an
    // unparsable one.
    if (stored)
        problem = QStringLiteral("not a dictionary");
    const QString aside = m_path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmss"));
    const bool moved = QFile::rename(m_path, aside);
    qCWarning(lcDefaults, "settings file %s is unreadable (%s); %s, starting empty", qPrintable(m_path),
              qPrintable(problem),
              moved ? qPrintable(QStringLiteral("kept as ") + aside)
                    : qPrintable(QStringLiteral("it could not be moved aside to ") + aside));
}

UserDefaults::~UserDefaults()
{
    {
        // Set under the mutex so that the writer cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    // The writer leaves without writing once told to stop, so changes still in their delay are
    // written here, after the join.
    writePending();
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    // A repeated key takes the newer default and other keys stay. Observers are not called, and
    // nothing becomes due for writing.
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
        // 17 significant digits are enough to read the same double back; 0.1 comes out as
        // 0.10000000000000001.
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
        // The words come first because they hold no leading number and would read as 0. "2 items"
        // is true by its number, "no" is false.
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
    // isNumber() leaves booleans out, so they need their own branch.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return truncatedInt64(v.toDouble());
    // Values above the signed range stop at its top: 18446744073709551615 gives
    // 9223372036854775807, not -1.
    if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong)
        return qint64(std::min<qulonglong>(v.toULongLong(), qulonglong(std::numeric_limits<qint64>::max())));
    if (isNumber(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString)
        return truncatedInt64(leadingNumber(v.toString()));
    return 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isNumber(v))
        return toFiniteDouble(v.toDouble());
    if (v.typeId() == QMetaType::QString)
        return toFiniteDouble(leadingNumber(v.toString()));
    return 0.0;
}

float UserDefaults::floatForKey(const QString &key) const
{
    // Converting a double outside float's range is undefined, so 1e300 is cut to the largest float
    // first. doubleForKey() has already turned NaN into 0.
    constexpr double largest = std::numeric_limits<float>::max();
    return float(std::clamp(doubleForKey(key), -largest, largest));
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // A QStringList has a type id of its own, though it converts to a list just the same.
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
        // Storing an equal value again still counts as a change: it is written and observers hear
        // of it.
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
        if (!m_path.isEmpty()) {
            // Only the first change after an attempt starts the clock. With a 500 ms delay,
            // changes at 0 and 400 ms are both written at about 500 ms; restarting it each time
            // would let a steady stream of changes hold the write off.
            if (m_change == m_attemptedChange)
                m_firstUnwritten = std::chrono::steady_clock::now();
            ++m_change;
            // The thread starts with the first change, so an object that is only read, or has no
            // path, runs none.
            if (!m_writer.joinable())
                m_writer = std::thread([this] { writerLoop(); });
            m_wake.notify_all();
        }
        // After a removal this is the registered default, or invalid when there is none.
        now = lookup(key);
        for (const auto &[id, entry] : m_observers) {
            if (entry.first == key)
                toCall.push_back(entry.second);
        }
    }
    // Copies are called with the mutex released, so an observer may use this object, even remove
    // itself. One removed after the copying is still called for this change.
    for (const Observer &observer : toCall)
        observer(key, now);
}

QVariantMap UserDefaults::persistentValues() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

void UserDefaults::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Sleeps until there is an untried change; the second wait ends early only for stopping.
        m_wake.wait(lock, [this] { return m_stopping || m_change != m_attemptedChange; });
        // Changes during the wait join this write; they do not put it off.
        m_wake.wait_until(lock, m_firstUnwritten + m_writeDelay, [this] { return m_stopping; });
        if (m_stopping)
            return;
        // writePending() takes m_mutex itself, and readers must not wait for the disk.
        lock.unlock();
        writePending();
        lock.lock();
    }
}

bool UserDefaults::writePending()
{
    if (m_path.isEmpty())
        return true;
    // The writer thread and synchronize() can meet here; in turn, an older snapshot cannot
    // overwrite a newer file.
    std::lock_guard writing(m_writeMutex);
    QVariantMap snapshot;
    quint64 change = 0;
    {
        std::lock_guard lock(m_mutex);
        // Noted before the outcome is known: otherwise a failing write would have the writer loop
        // try again and again with no new change.
        m_attemptedChange = m_change;
        if (m_writtenChange == m_change)
            return true;
        snapshot = m_values;
        change = m_change;
    }
    QString reason;
    bool ok = false;
    if (const auto bytes = serializePropertyList(snapshot)) {
        // Cleared so that an error left by some earlier call is not given as the reason.
        errno = 0;
        ok = writeFileAtomically(m_path, *bytes);
        if (!ok)
            reason = errno ? qt_error_string(errno) : QStringLiteral("the write did not complete");
    } else {
        reason = QStringLiteral("a value cannot be stored in a property list (of an unsupported type, or nested "
                                "deeper than %1 levels)")
                     .arg(kPropertyListMaxDepth);
    }
    std::lock_guard lock(m_mutex);
    // The snapshot's number, not m_change, which may have moved on. If change 8 arrives while 7 is
    // being written, 7 is recorded and 8 is still due.
    if (ok)
        m_writtenChange = change;
    // Logged only when the outcome turns, so a full disk gives one warning rather than one for
    // each attempt.
    if (ok != m_lastWriteOk) {
        if (ok)
            qCWarning(lcDefaults, "settings file %s written again", qPrintable(m_path));
        else
            qCWarning(lcDefaults, "could not write settings file %s: %s; the old file is kept, changes stay in memory",
                      qPrintable(m_path), qPrintable(reason));
    }
    m_lastWriteOk = ok;
    return ok;
}

bool UserDefaults::synchronize()
{
    // Writes on the caller's thread without the delay; also true when nothing was due.
    return writePending();
}

bool UserDefaults::lastWriteSucceeded() const
{
    std::lock_guard lock(m_mutex);
    return m_lastWriteOk;
}

int UserDefaults::addObserver(const QString &key, Observer observer)
{
    std::lock_guard lock(m_mutex);
    // Ids count up and are not reused after a removal; the map's order makes them the calling
    // order too.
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
