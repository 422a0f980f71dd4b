#pragma once
// The Speech plug-in: reads every comment aloud with the voice engine and voice of its
// speaker class, on the output device of the connection kind, after the teach and forget
// commands, the URL omission, the link title, the templates and the readings.
//
// Threads: describing operations, menu actions, connection start and end on the main
// thread; the pipeline, and the engines it makes and uses, on the comment thread. The
// learning dictionary serialises its own operations.

#include "LearningDictionary.h"
#include "SpeechNGWords.h"
#include "SpeechTask.h"
#include "SpeechViewerVoices.h"

#include <varnhold/PluginSkeleton.h>
#include <varnhold/VarnholdPluginProtocol.h>

#include <QMap>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace varnhold {

class SpeechDictionaryManagerWindowController;
class UserDefaults;

class Speech : public VarnholdPluginProtocol {
public:
    Speech(std::shared_ptr<Bundle> bundle, const PluginServices &services);

    static QString pluginName() { return QStringLiteral("Speech"); }
    QString humanReadablePluginName() const override { return QStringLiteral("Speech Plugin"); }
    double pluginVersion() const override { return kSinglePrecisionVersion; }
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    const PreferencePaneClass *pluginPreferenceClassName() const override;
    std::optional<QString> nibName() const override { return QStringLiteral("SpeechPreferenceView"); }
    std::shared_ptr<MenuItem> pluginMenuItem() override;
    void startConnection(const std::shared_ptr<CommentVector> &vector,
                         const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;
    void processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                 const std::shared_ptr<NicoLiveComment> &comment, bool owner) override;
    void disconnect() override;
    // "dictionary export FILE" and "dictionary import FILE" (DictionaryFile.h).
    std::optional<int> runCommand(const QString &name, const QStringList &arguments, bool confirmed, QString &out,
                                  QString &err) override;
    ~Speech() override;

    void toggleSpeechMenu(MenuItem &sender);
    void dictionaryManager();
    // A new engine for the method name ("Apple", "AquesTalk"); nullptr for any other name.
    std::shared_ptr<SpeechTask> allocateVoiceTask(const QString &method) const;

    bool speechEnabled() const { return m_speechEnabled.load(); }

    // The learning dictionary and the text steps around it.
    void loadDictionary();
    void updateDictionary();
    // `source` names the comment a command came from, for the record of who taught what.
    QString learning(const QString &text, const LearningSource &source = {});
    QString forget(const QString &text, const LearningSource &source = {});
    QString replaceByLearningDict(const QString &text);
    QString omitURL(const QString &text);
    static QString addLinkTitle(const QString &text, const QString &title);
    LearningDictionary &learningDictionary() { return m_learningDictionary; }
    // Viewers never read and voices per viewer, and the viewers seen.
    SpeechViewerVoices &viewerVoices() { return m_viewerVoices; }

    // What an utterance says of its own, in one language.
    struct SpokenTexts {
        LearningMessages learning;
        QString urlSkipped;
        QString truncated;
        QString skipped;
        QString ngReplacement;
    };
    // The texts in the language of the voice of `method` (an "AquesTalk" voice speaks
    // Japanese, an "Apple" voice the language of its locale), else in the user's language.
    // The languages are read once per connection.
    SpokenTexts spokenTexts(const QString &method, const QString &voice);

private:
    QString localized(const QString &key) const;
    QStringList voiceLanguagesLocked(const QString &method, const QString &voice);
    // The engine stored under `method`, made on first need; nullptr for an unknown method.
    std::shared_ptr<SpeechTask> taskFor(const QString &method);
    // The NG words of the setting's text, compiled again only when it changes.
    const SpeechNGWords &ngWords(const QString &list);

    PluginServices m_services;
    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    std::atomic<bool> m_speechEnabled { false };
    LearningDictionary m_learningDictionary;
    SpeechViewerVoices m_viewerVoices;
    // The comment thread's only.
    std::optional<SpeechNGWords> m_ngWords;
    std::mutex m_tasksLock;
    QMap<QString, std::shared_ptr<SpeechTask>> m_tasks;
    // After the dictionary: it is let go of first.
    std::unique_ptr<SpeechDictionaryManagerWindowController> m_dictionaryWindowController;
    // Comments dropped because the thread was behind, said before the next utterance.
    qint64 m_skippedComments = 0;
    // The spoken texts by language and the languages of the voices, for one connection.
    std::mutex m_spokenLock;
    std::optional<QStringList> m_userLanguages;
    std::map<QString, QStringList> m_voiceLanguages;
    std::map<QString, SpokenTexts> m_spokenTexts;
};

} // namespace varnhold
