#pragma once
// What the engine tests share: a Speech bundle folder on disk, the services the engines
// use, the stand-in speech command and the record of started sounds.

#include "ScopedEnvironment.h"
#include "TestServices.h"
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Bundle.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace varnhold::testkit {

// <temp>/plugins/Speech.plugin with the given resources, and a cache folder of its own
// (XDG_CACHE_HOME is <temp>/cache while the object lives): the Apple engine works in
// cacheFolder(), which does not exist until the engine makes it.
class SpeechBundleFolder {
public:
    SpeechBundleFolder();
    void addResource(const QString &name, const QByteArray &bytes);
    // The built bundle's resources (dictionaries, phonts) copied in; false when not built.
    bool copyBuiltResources();
    std::shared_ptr<Bundle> bundle() const;
    QString root() const { return m_dir.path(); }
    QString resourceFolder() const;
    QString cacheFolder() const { return m_dir.filePath(QStringLiteral("cache/Varnhold")); }

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_cache { "XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8() };
};

struct SoundStart {
    std::optional<QString> device;
    double volume;
    double seconds;
};

class StartLog {
public:
    void attach(SoundPlayerFactory &factory);
    std::vector<SoundStart> starts() const;

private:
    mutable std::mutex m_mutex;
    std::vector<SoundStart> m_starts;
};

// Test services with the Speech defaults registered, the real process launcher and the
// given sound backend; devices from the machine's PulseAudio server.
struct EngineServices {
    explicit EngineServices(std::shared_ptr<SoundPlayerFactory> sounds = makeNullSoundPlayerFactory());
    PluginServices services() const { return test.services(); }
    UserDefaults &defaults() const { return *test.defaults; }

    TestServices test;
    std::shared_ptr<SoundPlayerFactory> sounds;
    StartLog started;
};

QString fakeSayPath();
// The records of the stand-in command: per run, its working folder then its arguments.
std::vector<QStringList> readFakeSayLog(const QString &path);

// A playable 8-bit mono WAV image of exactly `bytes` bytes (at least 45).
QByteArray waveImageOfSize(int bytes);

} // namespace varnhold::testkit
