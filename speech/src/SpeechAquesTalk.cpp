/*
 * Turns an utterance into sound in memory through a table of AquesTalk functions and hands it to
 * playAndWait. The constructor reads both dictionaries, creates the converter and loads the
 * phonts; speech() then converts the text to phonetic text, synthesises it and plays the result.
 * Without a converter speech() returns silently, so a missing dictionary mutes the engine instead
 * of failing its creation.
 */
#include "SpeechAquesTalk.h"

#include "SpeechSettings.h"

#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace varnhold {
namespace {

// Gives nullopt when the resource is missing or cannot be opened; an empty file gives an empty
// array instead.
std::optional<QByteArray> readResource(const Bundle *bundle, const QString &name, const QString &type)
{
    if (!bundle)
        return std::nullopt;
    const auto path = bundle->pathForResource(name, type);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

SpeechAquesTalk::SpeechAquesTalk(const std::shared_ptr<Bundle> &bundle, const PluginServices &services,
                                 AquesTalkFunctions functions)
    : SpeechTask(bundle, services)
    , m_functions(functions)
{
    setupAquesTalk();
    loadPhonts();
}

SpeechAquesTalk::~SpeechAquesTalk()
{
    // Released in the destructor's body, while the dictionary members it points into still exist.
    if (m_kanji2Koe)
        m_functions.releaseKanji2Koe(m_kanji2Koe);
}

void SpeechAquesTalk::setupAquesTalk()
{
    const auto systemDict = readResource(m_pluginBundle.get(), QStringLiteral("aqdic"), QStringLiteral("bin"));
    const auto userDict = readResource(m_pluginBundle.get(), QStringLiteral("aq_user"), QStringLiteral("dic"));
    if (!systemDict || !userDict)
        return;
    m_systemDict = *systemDict;
    m_userDict = *userDict;
    int error = 0;
    m_kanji2Koe = m_functions.createKanji2Koe(m_systemDict.constData(), m_userDict.constData(), &error);
}

void SpeechAquesTalk::loadPhonts()
{
    m_phonts.clear();
    if (!m_pluginBundle)
        return;
    const QString folder = m_pluginBundle->resourcePath();
    for (const QString &name : m_pluginBundle->resourceNames()) {
        const QFileInfo info(name);
        // The key is the name up to its last dot: "a.b.phont" is stored as "a.b", which is what
        // speech() looks its voice up by.
        if (info.suffix() != QLatin1String("phont"))
            continue;
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            m_phonts[info.completeBaseName()] = file.readAll();
    }
}

int SpeechAquesTalk::speedFor(float factor)
{
    const float scaled = factor * 100.0f;
    // Out of range the truncation would be undefined; a broken setting gets the nearest end.
    if (std::isnan(scaled))
        return 0;
    // float(INT_MAX) rounds up to 2147483648, one more than an int holds, so equality must be
    // caught here too. An ordinary 1.5 passes both checks and gives 150.
    if (scaled >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (scaled <= float(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(scaled);
}

void SpeechAquesTalk::speech(const QString &utterance, const QString &voice, bool owner)
{
    if (utterance.isEmpty() || !m_kanji2Koe)
        return;
    // Nothing is heard (a replay without audio): the conversion would be thrown away.
    if (m_services.sounds && !m_services.sounds->soundsAreHeard())
        return;
    std::array<char, kKoeBufferSize> koe {};
    if (const int rc = m_functions.convert(m_kanji2Koe, utterance.toUtf8().constData(), koe.data(), kKoeBufferSize);
        rc != 0) {
        std::fprintf(stderr, "Speech: AquesTalk could not read the utterance as phonetic text (error %d)\n", rc);
        return;
    }
    // Ends the text inside the buffer even when the converter filled it to the last byte.
    koe.back() = '\0';

    UserDefaults *defaults = m_services.defaults.get();
    const int speed = speedFor(defaults ? defaults->floatForKey(PrefKeyAquesTalkVoiceSpeed) : 0.0f);
    // A voice without a loaded phont passes null to the synthesiser.
    void *phont = nullptr;
    if (auto found = m_phonts.find(voice); found != m_phonts.end())
        phont = found->second.data();

    // Holds the length of the wave on success and the error code when null is returned.
    int size = 0;
    unsigned char *wave = m_functions.synthesize(koe.data(), speed, &size, phont);
    if (!wave) {
        std::fprintf(stderr, "Speech: AquesTalk could not render the utterance (error %d)\n", size);
        return;
    }
    // The bytes are copied because the library's buffer is given back before playing, also when it
    // is too short: 1010 bytes are dropped, 1011 are played.
    QByteArray sound;
    if (size > kMinimumWaveSize)
        sound = QByteArray(reinterpret_cast<const char *>(wave), size);
    m_functions.freeWave(wave);
    if (sound.isEmpty())
        return;

    // The two settings multiply: 0.5 and 0.8 play at 0.4.
    const double volume = defaults
        ? defaults->doubleForKey(PrefKeyOutputVolume) * defaults->doubleForKey(PrefKeyAquesTalkVoiceVolume)
        : 0.0;
    playAndWait(sound, volume, owner);
}

} // namespace varnhold
