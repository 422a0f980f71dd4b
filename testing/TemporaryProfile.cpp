/*
 * Points HOME and the two XDG variables into a temporary folder and puts the old values back on
 * destruction. The constructor saves each variable before it overwrites it, and the destructor
 * walks the saved values. Since the environment belongs to the process, profiles that overlap must
 * end in the reverse order of their creation.
 */
#include "TemporaryProfile.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace varnhold::testkit {

TemporaryProfile::TemporaryProfile()
{
    const QList<QPair<QByteArray, QString>> vars = {
        { "HOME", QStringLiteral("home") },
        { "XDG_DATA_HOME", QStringLiteral("home/.local/share") },
        { "XDG_CONFIG_HOME", QStringLiteral("home/.config") },
    };
    for (const auto &[name, relative] : vars) {
        // An unset variable is saved as nullopt, apart from one set to an empty value, so that the
        // destructor can unset it again.
        m_saved[name]
            = qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt;
        const QString full = m_dir.filePath(relative);
        QDir().mkpath(full);
        qputenv(name.constData(), QFile::encodeName(full));
    }
}

TemporaryProfile::~TemporaryProfile()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString TemporaryProfile::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

QString TemporaryProfile::path(const QString &relative) const
{
    // Creates only the parent folders: for `a/b.txt` the folder `a` exists afterwards, but `b.txt`
    // does not.
    const QString full = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    return full;
}

} // namespace varnhold::testkit
