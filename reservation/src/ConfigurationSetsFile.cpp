/*
 * Loads and saves configuration sets as a property-list dictionary at one path. load() remembers
 * an unreadable file, and the next save() renames it before writing, so its contents survive. Both
 * clear m_problem first and leave a text there on failure; without m_keepsFiles nothing is written
 * or moved.
 */
#include "ConfigurationSetsFile.h"

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/PropertyList.h>

#include <QFile>
#include <QFileInfo>

namespace varnhold {

ConfigurationSetsFile::ConfigurationSetsFile(QString path, bool keepsFiles)
    : m_path(std::move(path))
    , m_keepsFiles(keepsFiles)
{
}

QVariantMap ConfigurationSetsFile::load()
{
    m_problem.clear();
    m_unreadable = false;
    const QFileInfo info(m_path);
    // exists() follows links, so a dangling link would pass for a missing file; isSymLink() sends
    // it on to the read.
    if (!info.exists() && !info.isSymLink()) {
        if (m_keepsFiles)
            write(QVariantMap());
        return QVariantMap();
    }
    QString error;
    const std::optional<QVariant> root = readPropertyListFile(m_path, &error);
    if (root && root->typeId() == QMetaType::QVariantMap)
        return root->toMap();
    m_unreadable = true;
    m_problem = QStringLiteral("%1 cannot be read (%2); it is kept and moved aside at the next save")
                    .arg(info.fileName(), error.isEmpty() ? QStringLiteral("not a dictionary") : error);
    return QVariantMap();
}

bool ConfigurationSetsFile::save(const QVariantMap &sets)
{
    m_problem.clear();
    if (!m_keepsFiles)
        return true;
    if (m_unreadable) {
        QString aside = m_path + QStringLiteral(".unreadable");
        // Takes the first free name: .unreadable, then .unreadable-2, .unreadable-3.
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = m_path + QStringLiteral(".unreadable-%1").arg(n);
        if (!QFile::rename(m_path, aside)) {
            m_problem = QStringLiteral("%1 cannot be moved aside; the sets were not saved").arg(m_path);
            return false;
        }
        // Cleared only once the rename has worked; after a failure the next save tries again.
        m_unreadable = false;
    }
    return write(sets);
}

bool ConfigurationSetsFile::write(const QVariantMap &sets)
{
    // Serialised before the file is touched, so a value that cannot be stored leaves the old file
    // intact.
    const std::optional<QByteArray> bytes = serializePropertyList(sets);
    if (!bytes) {
        m_problem = QStringLiteral("the configuration sets hold a value a property list cannot carry");
        return false;
    }
    AtomicWriteOptions options;
    options.createFolder = true;
    const AtomicWriteResult result = writeFileAtomically(m_path, *bytes, options);
    if (!result)
        m_problem = QStringLiteral("%1 was not saved: %2").arg(QFileInfo(m_path).fileName(), result.error);
    return result.ok;
}

} // namespace varnhold
