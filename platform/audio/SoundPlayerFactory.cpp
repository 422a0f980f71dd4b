#include <varnhold/audio/SoundPlayerFactory.h>

#include <varnhold/foundation/Paths.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <ctime>
#include <list>
#include <map>

namespace varnhold {
namespace {

// What tells a file's contents apart without reading them: the file (device and inode),
// its size, and its modification and change times (a change of permissions moves the latter).
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp &) const = default;
};

std::optional<FileStamp> stampOf(const QString &path, bool folder)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto nanos = [](const timespec &t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileStamp { info.st_dev, info.st_ino, info.st_size, nanos(info.st_mtim), nanos(info.st_ctim) };
}

// A file modified in the last moments may be written again within the file system's time
// granularity without its stamp moving: it is not kept until it has been still a while.
bool settled(const FileStamp &stamp)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec - stamp.modified > 2'000'000'000;
}

// The sound folders' listings and the named sounds once decoded, shared by every factory
// (each plug-in has its own): a sound played at every comment is read and decoded once. A
// listing is kept while its folder is unchanged, a sound while its file is; both are bounded.
class NamedSoundCache {
public:
    static NamedSoundCache &shared()
    {
        static NamedSoundCache cache;
        return cache;
    }

    // The names of the files in `folder`, sorted by name; empty when it is no folder.
    QStringList fileNames(const QString &folder)
    {
        const std::optional<FileStamp> stamp = stampOf(folder, true);
        if (!stamp)
            return {};
        {
            std::lock_guard lock(m_mutex);
            if (const auto found = m_listings.find(folder); found != m_listings.end() && found->second.stamp == *stamp)
                return found->second.names;
        }
        QStringList names;
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            names.append(entry.fileName());
        if (!settled(*stamp))
            return names;
        std::lock_guard lock(m_mutex);
        if (m_listings.size() >= kMaxListings)
            m_listings.clear();
        m_listings[folder] = { *stamp, names };
        return names;
    }

    // The decoded sound of the file at `path`; nullptr when it cannot be read as one.
    std::shared_ptr<const SoundData> sound(const QString &path)
    {
        const std::optional<FileStamp> stamp = stampOf(path, false);
        if (!stamp)
            return nullptr;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_sounds.begin(); it != m_sounds.end(); ++it) {
                if (it->path == path && it->stamp == *stamp) {
                    m_sounds.splice(m_sounds.begin(), m_sounds, it);
                    return it->data;
                }
            }
        }
        std::optional<SoundData> decoded = SoundData::decodeFile(path);
        std::shared_ptr<const SoundData> data
            = decoded ? std::make_shared<const SoundData>(std::move(*decoded)) : nullptr;
        const std::size_t bytes = data ? data->samples.size() * sizeof(float) : 0;
        std::lock_guard lock(m_mutex);
        std::erase_if(m_sounds, [&](const Entry &entry) {
            if (entry.path != path)
                return false;
            m_bytes -= entry.bytes;
            return true;
        });
        if (bytes > kMaxBytes || !settled(*stamp))
            return data;
        m_sounds.push_front({ path, *stamp, data, bytes });
        m_bytes += bytes;
        while (m_sounds.size() > kMaxSounds || m_bytes > kMaxBytes) {
            m_bytes -= m_sounds.back().bytes;
            m_sounds.pop_back();
        }
        return data;
    }

private:
    static constexpr std::size_t kMaxListings = 16;
    static constexpr std::size_t kMaxSounds = 32;
    static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;

    struct Listing {
        FileStamp stamp;
        QStringList names;
    };
    struct Entry {
        QString path;
        FileStamp stamp;
        std::shared_ptr<const SoundData> data; // null: the file is no sound
        std::size_t bytes = 0;
    };

    std::mutex m_mutex;
    std::map<QString, Listing> m_listings;
    std::list<Entry> m_sounds; // most recently used first
    std::size_t m_bytes = 0;
};

} // namespace

std::shared_ptr<SoundPlayer> SoundPlayerFactory::soundWithData(const QByteArray &data)
{
    auto decoded = SoundData::decode(data);
    if (!decoded)
        return nullptr;
    return makeSound(std::make_shared<const SoundData>(std::move(*decoded)));
}

std::shared_ptr<SoundPlayer> SoundPlayerFactory::soundNamed(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    NamedSoundCache &cache = NamedSoundCache::shared();
    for (const QString &folder : soundFolders()) {
        for (const QString &fileName : cache.fileNames(folder)) {
            if (soundNameOfFile(fileName) != name)
                continue;
            if (const auto data = cache.sound(paths::join(folder, fileName))) {
                auto sound = makeSound(data);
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
