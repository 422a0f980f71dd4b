#pragma once
// The standard user defaults: registered default values under the user's own values,
// persisted as an XML property list.
//
// Thread-safety: every operation may be called from any thread. Observers are called on
// the thread that made the change, after the value is stored, without any lock held.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace varnhold {

class UserDefaults {
public:
    // `path` empty: the values live in memory only. A file that cannot be read as a
    // dictionary is moved aside (".corrupt-<time>") so that the next write cannot lose it.
    explicit UserDefaults(QString path = {});

    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString &key) const;
    // The registered default alone, whatever is stored; an invalid QVariant when none.
    QVariant registeredValueForKey(const QString &key) const;
    // Strings as they are, numbers written in decimal; nullopt otherwise.
    std::optional<QString> stringForKey(const QString &key) const;
    // Booleans, numbers (non-zero) and the strings "YES"/"true"/non-zero numbers; else false.
    bool boolForKey(const QString &key) const;
    // Numbers (truncated), booleans and strings starting with a number; else 0.
    qint64 integerForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    // Nullopt unless the value is of that kind.
    std::optional<QVariantList> arrayForKey(const QString &key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString &key) const;

    // An invalid value removes the key.
    void setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key) { setObject(value, key); }
    void setInteger(qint64 value, const QString &key) { setObject(qlonglong(value), key); }
    void setDouble(double value, const QString &key) { setObject(value, key); }
    void setString(const QString &value, const QString &key) { setObject(value, key); }
    void removeObjectForKey(const QString &key) { setObject(QVariant(), key); }

    QVariantMap persistentValues() const;
    QString path() const { return m_path; }
    // False when the last write of the file failed (the old file was kept).
    bool lastWriteSucceeded() const;

    using Observer = std::function<void(const QString &key, const QVariant &value)>;
    // Called after every change of `key`; the value is what objectForKey now returns.
    int addObserver(const QString &key, Observer observer);
    void removeObserver(int id);

private:
    QVariant lookup(const QString &key) const;

    QString m_path;
    mutable std::mutex m_mutex;
    QVariantMap m_registered;
    QVariantMap m_values;
    bool m_lastWriteOk = true;
    int m_nextObserver = 1;
    std::map<int, std::pair<QString, Observer>> m_observers;
};

} // namespace varnhold
