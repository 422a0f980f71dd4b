#pragma once
// A plug-in bundle: a "<Name>.plugin" folder with Contents/Info.plist, the executable in
// Contents/Linux and resources in Contents/Resources.
//
// Thread-safety: every operation may be called from any thread. Instances are handed
// around as std::shared_ptr; a plug-in may keep its bundle for its whole life.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QTranslator;

namespace varnhold {

class Bundle {
public:
    // Opens the bundle at `path`; nullptr when it is not a folder.
    static std::shared_ptr<Bundle> open(const QString &path);
    ~Bundle();

    QString bundlePath() const { return m_path; }
    QString resourcePath() const;
    // The Info.plist dictionary; empty when the file is missing or unreadable.
    QVariantMap infoDictionary() const { return m_info; }
    bool infoDictionaryReadable() const { return m_infoReadable; }
    // Why the Info.plist dictionary is not readable ("nested deeper than 256 levels", ...).
    QString infoDictionaryProblem() const { return m_infoProblem; }
    QString principalClassName() const;
    // Full path of the executable named by Info.plist in Contents/Linux, or empty.
    QString executablePath() const;

    // Path of the resource "<name>.<type>" (type may be empty), or nullopt when missing.
    std::optional<QString> pathForResource(const QString &name, const QString &type) const;
    // Names (with extensions) of the entries directly inside the resource folder.
    QStringList resourceNames() const;

    // The text for `key` in the strings table `table` in the user's language. A key
    // missing from the table yields `value` when it is not empty, otherwise the key.
    QString localizedString(const QString &key, const QString &value, const QString &table) const;
    // The same in the first of `languages` that has the table (read once, not from the
    // environment).
    QString localizedString(const QString &key, const QString &value, const QString &table,
                            const QStringList &languages) const;

    // The languages tried for strings tables, most preferred first; "en" always last.
    static QStringList preferredLanguages();

private:
    explicit Bundle(QString path);
    QTranslator *translatorFor(const QString &table, const QStringList &languages) const;

    QString m_path;
    QVariantMap m_info;
    bool m_infoReadable = false;
    QString m_infoProblem;
    mutable std::mutex m_mutex;
    mutable std::map<QString, std::unique_ptr<QTranslator>> m_tables;
};

// The strings table "<table>_<language>.qm" in `folder` for the first of the user's
// preferred languages that has one; null when none has. Serves bundles, the kit's own
// texts and Qt's translations alike.
std::unique_ptr<QTranslator> loadStringsTable(const QString &table, const QString &folder);
// The same for the first of `languages` that has one.
std::unique_ptr<QTranslator> loadStringsTable(const QString &table, const QString &folder,
                                              const QStringList &languages);

} // namespace varnhold
