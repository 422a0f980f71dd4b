#include "EngineTestSupport.h"

#include "BuiltPlugins.h"
#include <varnhold/audio/AudioDeviceSource.h>
#include <varnhold/foundation/ProcessLauncher.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace varnhold::testkit {

SpeechBundleFolder::SpeechBundleFolder()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("plugins/Speech.plugin/Contents/Resources"));
}

QString SpeechBundleFolder::resourceFolder() const
{
    return m_dir.filePath(QStringLiteral("plugins/Speech.plugin/Contents/Resources"));
}

void SpeechBundleFolder::addResource(const QString &name, const QByteArray &bytes)
{
    QFile file(resourceFolder() + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

bool SpeechBundleFolder::copyBuiltResources()
{
    const QString built = builtPluginsFolder() + QStringLiteral("/Speech.plugin/Contents/Resources");
    bool any = false;
    for (const char *name : { "aqdic.bin", "aq_user.dic", "f1.phont", "f2.phont", "m1.phont" }) {
        if (QFile::copy(built + QLatin1Char('/') + QLatin1String(name),
                        resourceFolder() + QLatin1Char('/') + QLatin1String(name)))
            any = true;
    }
    // The fonts and aq_user.dic may be missing, but aqdic.bin has to be there. QFile::copy does
    // not overwrite, so at least one file must be new in this call.
    return any && QFile::exists(resourceFolder() + QStringLiteral("/aqdic.bin"));
}

std::shared_ptr<Bundle> SpeechBundleFolder::bundle() const
{
    return Bundle::open(m_dir.filePath(QStringLiteral("plugins/Speech.plugin")));
}

void StartLog::attach(SoundPlayerFactory &factory)
{
    // The callback holds a plain pointer to this log, so the log must outlive the factory's use of
    // it. The mutex lets starts() copy the list while a sound starts on another thread.
    factory.onStart
        = [this](const std::optional<QString> &device, double volume, double seconds, const std::optional<QString> &) {
              std::lock_guard lock(m_mutex);
              m_starts.push_back({ device, volume, seconds });
          };
}

std::vector<SoundStart> StartLog::starts() const
{
    std::lock_guard lock(m_mutex);
    return m_starts;
}

EngineServices::EngineServices(std::shared_ptr<SoundPlayerFactory> sounds)
    : sounds(std::move(sounds))
{
    // The parameter hides the member of the same name and was moved from above, so a plain
    // `sounds` would be null here.
    if (this->sounds)
        started.attach(*this->sounds);
    test.extra.sounds = this->sounds;
    test.extra.audioDevices = makePulseAudioDeviceSource();
    test.extra.processes = makeRealProcessLauncher();
    const auto defaults = readPropertyListFile(sourceDir() + QStringLiteral("/speech/resources/SpeechDefaults.plist"));
    if (defaults)
        test.defaults->registerDefaults(defaults->toMap());
}

QString fakeSayPath()
{
    return buildDir() + QStringLiteral("/bin/speech_fake_say");
}

std::vector<QStringList> readFakeSayLog(const QString &path)
{
    QFile file(path);
    std::vector<QStringList> runs;
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    // 0x1E ends a record and 0x1F separates its fields. The split leaves an empty piece after the
    // last record, skipped below. "/tmp", 0x1F, "-o", 0x1E reads as one run with the fields "/tmp"
    // and "-o".
    for (const QByteArray &record : file.readAll().split('\x1e')) {
        if (record.isEmpty())
            continue;
        QStringList fields;
        for (const QByteArray &field : record.split('\x1f'))
            fields << QString::fromUtf8(field);
        runs.push_back(fields);
    }
    return runs;
}

QByteArray waveImageOfSize(int bytes)
{
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the data
    // chunk's head. 1044 bytes thus hold 1000 one-byte samples.
    const int samples = bytes - 44;
    QByteArray wave;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wave.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wave.append(b, 2);
    };
    wave += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 1036 for an image of 1044.
    u32(quint32(36 + samples));
    wave += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wave += "data";
    u32(quint32(samples));
    // 8-bit WAV samples are unsigned around 0x80, so these swing 64 below and above the middle and
    // the sound is not silence.
    for (int i = 0; i < samples; ++i)
        wave.append(char(i % 2 ? 0xC0 : 0x40));
    return wave;
}

} // namespace varnhold::testkit
