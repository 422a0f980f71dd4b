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

    // The folder that holds the folder holding the bundle; the command runs there.
    QString workingFolder() const;
    // The seven arguments of the command for one utterance.
    QStringList arguments(const QString &utterance, const QString &voice) const;
};

} // namespace varnhold
