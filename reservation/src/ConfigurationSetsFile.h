#pragma once
// The file of named configuration sets: an XML property list whose root maps a name to a
// configuration dictionary, written whole and atomically.
//
// A missing file is created holding an empty dictionary, its folder with it, so that an
// added set is really kept. A file that cannot be read is moved aside (beside it, under a
// name ending in ".unreadable") before the first save writes over it: the user's sets are
// never lost silently.
//
// Threads: main thread (the window's).

#include <QString>
#include <QVariantMap>

namespace varnhold {

class ConfigurationSetsFile {
public:
    // `keepsFiles` false: a look at the window, which reads the file but writes nothing.
    explicit ConfigurationSetsFile(QString path, bool keepsFiles = true);

    // The sets in the file; empty when it is missing (then created) or unreadable.
    QVariantMap load();
    // Writes `sets` over the file; false with problem() saying why (true and nothing written
    // when it keeps no files).
    bool save(const QVariantMap &sets);

    QString path() const { return m_path; }
    // What went wrong last (empty when the last load or save went well).
    QString problem() const { return m_problem; }

private:
    bool write(const QVariantMap &sets);

    QString m_path;
    bool m_keepsFiles;
    QString m_problem;
    bool m_unreadable = false;
};

} // namespace varnhold
