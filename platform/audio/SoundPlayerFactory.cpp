#include "SoundPlayerFactory.h"

#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace varnhold {

std::shared_ptr<SoundPlayer> SoundPlayerFactory::soundWithData(const QByteArray &data)
{
    auto decoded = SoundData::decode(data);
    if (!decoded)
        return nullptr;
    return makeSound(std::move(*decoded));
}

std::shared_ptr<SoundPlayer> SoundPlayerFactory::soundNamed(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    for (const QString &folder : soundFolders()) {
        const QFileInfoList entries
            = QDir(folder).entryInfoList(QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (soundNameOfFile(entry.fileName()) != name)
                continue;
            if (auto decoded = SoundData::decodeFile(entry.filePath())) {
                auto sound = makeSound(std::move(*decoded));
                sound->setName(name);
                return sound;
            }
        }
    }
    return nullptr;
}

void SoundPlayerFactory::setSoundFolders(const QStringList &folders)
{
    std::lock_guard lock(m_mutex);
    m_folders = folders;
}

QStringList SoundPlayerFactory::soundFolders() const
{
    std::lock_guard lock(m_mutex);
    return m_folders.value_or(defaultSoundFolders());
}

QStringList SoundPlayerFactory::defaultSoundFolders()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = paths::join(paths::homeFolder(), QStringLiteral(".local/share"));
    return { QStringLiteral("/usr/share/sounds/freedesktop/stereo"), paths::join(data, QStringLiteral("sounds")) };
}

QString soundNameOfFile(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace varnhold
