#pragma once
// The "Apple" engine: the system's speech command renders the utterance into a sound file,
// which is read, deleted and played.

#include "SpeechTask.h"

namespace varnhold {

class SpeechAppleVoice : public SpeechTask {
public:
    static const QString kSoundFileName; // "appleVoice.aiff"

    SpeechAppleVoice(const std::shared_ptr<Bundle> &bundle, const PluginServices &services);

    void speech(const QString &utterance, const QString &voice, bool owner) override;

    // The user's cache folder (made when missing, for the user alone); the command runs there.
    QString workingFolder() const;
    // The arguments of the command for one utterance: voice, rate, output file, "--", text.
    QStringList arguments(const QString &utterance, const QString &voice) const;
};

} // namespace varnhold
