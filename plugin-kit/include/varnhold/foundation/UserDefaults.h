#pragma once
// The standard user defaults: registered default values under the user's own values,
// persisted as an XML property list.
//
// Thread-safety: every operation may be called from any thread. Observers are called on
// the thread that made the change, after the value is stored, without any lock held.
//
// Writes: a change is stored in memory at once; the file is written by a writer thread of
// this object one write delay (1 s) after the first change not yet written, together with
// every change made meanwhile, and when the object is destroyed. No lock that readers or
// writers of values take is held while the file is written, so a slow disk never stalls the
// comment thread; a crash loses at most the changes of the last write delay.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace varnhold {

class UserDefaults {
public:
    // `path` empty: the values live in memory only. A file that cannot be read as a
    // dictionary is moved aside (".corrupt-<time>") so that the next write cannot lose it.
    explicit UserDefaults(QString path = {}, std::chrono::milliseconds writeDelay = std::chrono::seconds(1));
    // Writes what has not been written yet.
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString &key) const;
    // The registered default alone, whatever is stored; an invalid QVariant when none.
    QVariant registeredValueForKey(const QString &key) const;
    // Strings as they are, numbers written in decimal; nullopt otherwise.
    std::optional<QString> stringForKey(const QString &key) const;
    // Booleans, numbers (non-zero) and the strings "YES"/"true"/non-zero numbers; else false.
    bool boolForKey(const QString &key) const;
    // Numbers (truncated), booleans and strings starting with a number; else 0. NaN reads
    // as 0, a value beyond the range as the nearest end of it.
    qint64 integerForKey(const QString &key) const;
    // As integerForKey without truncation; always finite (NaN reads as 0, infinities and
    // values beyond the type's range as its largest values).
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
    // How late a change reaches the file, at most.
    std::chrono::milliseconds writeDelay() const { return m_writeDelay; }
    // Writes every change not yet written now, on the calling thread. True when the file
    // then holds every change made before the call (always true without a file).
    bool synchronize();
    // False when the last write of the file failed (the old file was kept). A failure is
    // said once on standard error, and again when a write works again.
    bool lastWriteSucceeded() const;

    using Observer = std::function<void(const QString &key, const QVariant &value)>;
    // Called after every change of `key`; the value is what objectForKey now returns.
    int addObserver(const QString &key, Observer observer);
    void removeObserver(int id);

private:
    QVariant lookup(const QString &key) const;
    void writerLoop();
    bool writePending();

    QString m_path;
    const std::chrono::milliseconds m_writeDelay;
    mutable std::mutex m_mutex;
    QVariantMap m_registered;
    QVariantMap m_values;
    // Changes are counted; the file holds the values as of m_writtenChange.
    quint64 m_change = 0;
    quint64 m_writtenChange = 0;
    quint64 m_attemptedChange = 0;
    std::chrono::steady_clock::time_point m_firstUnwritten;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_writer; // started by the first change to persist
    std::mutex m_writeMutex; // one write at a time; taken before m_mutex, never while holding it
    bool m_lastWriteOk = true;
    int m_nextObserver = 1;
    std::map<int, std::pair<QString, Observer>> m_observers;
};

} // namespace varnhold
