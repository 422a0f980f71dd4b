#include "SpeechAppleVoice.h"

#include "SpeechSettings.h"

#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/ProcessLauncher.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/speech/SpeechPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace varnhold {

const QString SpeechAppleVoice::kSoundFileName = QStringLiteral("appleVoice.aiff");

SpeechAppleVoice::SpeechAppleVoice(const std::shared_ptr<Bundle> &bundle, const PluginServices &services)
    : SpeechTask(bundle, services)
{
}

QString SpeechAppleVoice::workingFolder() const
{
    // Not beside the bundle: an installed one lies in a folder only the administrator may write.
    const QString folder = paths::cacheFolder();
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // The user's alone: nobody else can put a file of theirs where the sound is read.
        ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
    }
    return folder;
}

QStringList SpeechAppleVoice::arguments(const QString &utterance, const QString &voice) const
{
    const qint64 rate = m_services.defaults ? m_services.defaults->integerForKey(PrefKeyAppleVoiceSpeed) : 0;
    // The utterance is a viewer's comment: one starting with "-" would be taken for an option
    // ("-o/some/file" would choose the output file, "-f FILE" read a file aloud). "--" ends
    // the options, and a leading space keeps it text for a command that does not know "--".
    QString text = utterance;
    if (text.startsWith(QLatin1Char('-')))
        text.prepend(QLatin1Char(' '));
    return { QStringLiteral("-v"), voice,          QStringLiteral("-r"), QString::number(rate),
             QStringLiteral("-o"), kSoundFileName, QStringLiteral("--"), text };
}

void SpeechAppleVoice::speech(const QString &utterance, const QString &voice, bool owner)
{
    if (utterance.isEmpty() || !m_services.processes)
        return;
    if (m_services.sounds && !m_services.sounds->soundsAreHeard())
        return;
    const QString folder = workingFolder();
    const QString soundFile = QDir(folder).filePath(kSoundFileName);
    m_services.processes->run(speechCommandPath(), arguments(utterance, voice), folder);

    QByteArray data;
    {
        QFile file(soundFile);
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
    }
    QFile::remove(soundFile);
    if (data.isEmpty())
        return;
    const double volume = m_services.defaults ? m_services.defaults->doubleForKey(PrefKeyOutputVolume) : 0.0;
    playAndWait(data, volume, owner);
}

} // namespace varnhold
