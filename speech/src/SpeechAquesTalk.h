#pragma once
// The "AquesTalk" engine: the utterance is converted into phonetic text and synthesised in
// memory, then played. The dictionaries and phonts are read once, at creation.

#include "AquesTalkFunctions.h"
#include "SpeechTask.h"

#include <map>

namespace varnhold {

class SpeechAquesTalk : public SpeechTask {
public:
    // The phonetic-text buffer offered to the converter, whatever the utterance's length.
    static constexpr int kKoeBufferSize = 8192;
    // A synthesis of this many bytes or fewer holds no speech.
    static constexpr int kMinimumWaveSize = 1010;

    SpeechAquesTalk(const std::shared_ptr<Bundle> &bundle, const PluginServices &services,
                    AquesTalkFunctions functions = AquesTalkFunctions::library());
    ~SpeechAquesTalk() override;

    void speech(const QString &utterance, const QString &voice, bool owner) override;

    // The speed argument for a "SpeechAquesTalkVoiceSpeed" value: times 100 in single
    // precision, truncated toward zero.
    static int speedFor(float factor);

    bool hasConverter() const { return m_kanji2Koe != nullptr; }
    const std::map<QString, QByteArray> &phonts() const { return m_phonts; }

private:
    void setupAquesTalk();
    void loadPhonts();

    const AquesTalkFunctions m_functions;
    std::map<QString, QByteArray> m_phonts;
    void *m_kanji2Koe = nullptr;
    // The converter works on these bytes: they live, unchanged, as long as it does.
    QByteArray m_systemDict;
    QByteArray m_userDict;
};

} // namespace varnhold
