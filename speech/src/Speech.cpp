/*
 * Turns incoming comments into utterances and passes them to a voice engine.
 * processCommentWithClass() is the centre: it drops comments by the settings, obeys teach and
 * forget commands, fills the templates, applies the readings and the NG words, cuts the length and
 * calls the engine that taskFor() keeps for the method. startConnection() empties the language
 * caches and loads the learning dictionary; disconnect() and the destructor save it. The
 * dictionary window and the command-line export and import work on that same dictionary object.
 * One mutex guards the engines and another the cached texts, while the NG words and the count of
 * skipped comments have no lock and belong to the comment thread.
 */
#include "Speech.h"

#include "DictionaryFile.h"
#include "SpeechAppleVoice.h"
#include "SpeechAquesTalk.h"
#include "SpeechDictionaryManagerWindowController.h"
#include "SpeechPreferenceViewController.h"
#include "SpeechSettings.h"

#include <varnhold/HostInterface.h>
#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/speech/SpeechPlatform.h>
#include <varnhold/time/Clock.h>
#include <varnhold/ui/MenuItem.h>

#include <QApplication>
#include <QDir>

namespace varnhold {
namespace {

QString learningFile()
{
    return paths::join(paths::applicationSupportFolder(), QStringLiteral("learning.plist"));
}

QString viewerVoicesFile()
{
    return paths::join(paths::applicationSupportFolder(), QStringLiteral("speech-viewers.plist"));
}

// Empty when there is no bundle or the bundle has no such resource.
QString seedFile(const std::shared_ptr<Bundle> &bundle)
{
    if (!bundle)
        return QString();
    return bundle->pathForResource(QStringLiteral("learning"), QStringLiteral("plist")).value_or(QString());
}

// Holds references, not copies, so it may be made only from key strings that outlive it, never
// from temporaries.
struct SpeakerClass {
    const QString &method;
    const QString &voice;
};

// Picks the pair of setting keys that name a comment's engine and voice. Values without a case of
// their own, such as 0 or 1, get the listeners' pair.
SpeakerClass speakerClassOf(qint64 premium)
{
    switch (premium) {
    case 2:
    case 6:
        return { PrefKeyOfficalMethod, PrefKeyOfficialVoice };
    case 3:
        return { PrefKeyOwnerMethod, PrefKeyOwnerVoice };
    case 7:
        return { PrefKeyVIPMethod, PrefKeyVIPVoice };
    default:
        return { PrefKeyListenerMethod, PrefKeyListenersVoice };
    }
}

// speakerClassOf() maps the same value to the official voice, so a comment with it is read in that
// voice when the cruise setting lets it through.
constexpr qint64 kCruisePremium = 2;

// As late as the settings are written.
std::chrono::milliseconds writeDelayOf(const std::shared_ptr<UserDefaults> &defaults)
{
    return defaults ? defaults->writeDelay() : std::chrono::seconds(1);
}

// The languages of a system voice's locale ("ja_JP": "ja_JP", "ja"); none when the voice or
// its locale is unknown.
QStringList systemVoiceLanguages(const QString &voice)
{
    // The name becomes part of a path below. One with a slash or a leading dot could lead
    // elsewhere than to a voice in the folder, so it counts as unknown.
    if (voice.isEmpty() || voice.contains(QLatin1Char('/')) || voice.startsWith(QLatin1Char('.')))
        return {};
    const QString info
        = QDir(systemVoicesFolder()).filePath(voice + QStringLiteral(".SpeechVoice/Contents/Info.plist"));
    // A missing file, key or dictionary turns into an empty map or an invalid value on the way, so
    // the one type check below covers every failure.
    const QVariant locale = readPropertyListFile(info)
                                .value_or(QVariant())
                                .toMap()
                                .value(QStringLiteral("VoiceAttributes"))
                                .toMap()
                                .value(QStringLiteral("VoiceLocaleIdentifier"));
    if (locale.typeId() != QMetaType::QString || locale.toString().isEmpty())
        return {};
    // The encoding is cut off and the separator unified: "ja-JP.UTF-8" becomes "ja_JP", and "ja"
    // is added after it. A locale that is just "ja" gives a single entry, not the same one twice.
    const QString name = locale.toString().section(QLatin1Char('.'), 0, 0).replace(QLatin1Char('-'), QLatin1Char('_'));
    QStringList languages { name };
    if (const QString language = name.section(QLatin1Char('_'), 0, 0); language != name)
        languages.append(language);
    return languages;
}

} // namespace

// The members are initialised in the order of their declaration: m_pluginBundle has to stay
// declared before m_learningDictionary, whose seed file is looked up in it. The problem reporter
// is captured by value, so the callback does not depend on this object.
Speech::Speech(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_services(services)
    , m_pluginBundle(bundle ? Bundle::open(bundle->bundlePath()) : nullptr)
    , m_defaults(services.defaults)
    , m_learningDictionary(learningFile(), seedFile(m_pluginBundle), services.clock, services.problems,
                           writeDelayOf(services.defaults))
    , m_viewerVoices(viewerVoicesFile(), services.clock, [problems = services.problems](const QString &line) {
        if (problems)
            problems->report(line);
        else
            std::fprintf(stderr, "Speech: %s\n", line.toLocal8Bit().constData());
    })
{
}

Speech::~Speech()
{
    // Saves here as well, since edits can be made in the dictionary window without any connection
    // and so without a disconnect().
    updateDictionary();
}

std::optional<QVariantMap> Speech::defaultsDictionary(const std::shared_ptr<Bundle> &)
{
    return readDefaultsResource(m_pluginBundle.get(), QStringLiteral("SpeechDefaults"));
}

const PreferencePaneClass *Speech::pluginPreferenceClassName() const
{
    // Static, because the caller gets a pointer that must stay valid after the return.
    static const PreferencePaneClass paneClass { QStringLiteral("SpeechPreferenceViewController"),
                                                 [](const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                    const PluginServices &services) -> std::unique_ptr<PreferencePane> {
                                                     return std::make_unique<SpeechPreferenceViewController>(
                                                         nibName, bundle, services);
                                                 } };
    return &paneClass;
}

QString Speech::localized(const QString &key) const
{
    if (!m_pluginBundle)
        return key;
    return localizedText(*m_pluginBundle, key, QStringLiteral("Speech"));
}

// Builds the menu once and returns the same item afterwards. Building it also switches speech on:
// m_speechEnabled starts false, so no comment is read before the first call. The actions capture
// `this`, so the items must not be triggered once this object is gone.
std::shared_ptr<MenuItem> Speech::pluginMenuItem()
{
    if (m_pluginMenuItem)
        return m_pluginMenuItem;
    const QString title = localized(QStringLiteral("SpeechMenuTitle"));
    auto item = MenuItem::create(title);
    auto submenu = Menu::create(title);
    auto toggle = MenuItem::create(title, QStringLiteral("toggleSpeechMenu"),
                                   [this](MenuItem &sender) { toggleSpeechMenu(sender); });
    submenu->addItem(toggle);
    submenu->addItem(MenuItem::separatorItem());
    submenu->addItem(MenuItem::create(localized(QStringLiteral("DictionaryManager")),
                                      QStringLiteral("dictionaryManager"),
                                      [this](MenuItem &) { dictionaryManager(); }));
    item->setSubmenu(submenu);
    m_speechEnabled = true;
    item->setState(MenuItem::On);
    toggle->setState(MenuItem::On);
    m_pluginMenuItem = item;
    return item;
}

void Speech::toggleSpeechMenu(MenuItem &sender)
{
    toggleMenuFlag(m_speechEnabled, sender, m_pluginMenuItem.get());
}

void Speech::dictionaryManager()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // A window needs the widgets' application object.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Made on first use and kept, so opening the window again reuses the same controller.
    if (!m_dictionaryWindowController)
        m_dictionaryWindowController
            = std::make_unique<SpeechDictionaryManagerWindowController>(m_pluginBundle, m_defaults);
    // Before any connection the dictionary is read for the window, so that it shows (and
    // edits) the user's words; the edits are saved at once, so a connection's load keeps them.
    if (!m_learningDictionary.entries())
        m_learningDictionary.load();
    m_dictionaryWindowController->showWindow();
    m_dictionaryWindowController->setDictionary(&m_learningDictionary);
    m_dictionaryWindowController->setViewerVoices(&m_viewerVoices);
}

void Speech::startConnection(const std::shared_ptr<CommentVector> &, const std::shared_ptr<NicoLivePlayerstatus> &,
                             bool)
{
    {
        // The language environment and the voices are read again for the new connection.
        std::lock_guard lock(m_spokenLock);
        // These caches are filled on the comment thread and emptied here on the main thread, hence
        // the lock.
        m_userLanguages.reset();
        m_voiceLanguages.clear();
        m_spokenTexts.clear();
    }
    loadDictionary();
}

void Speech::disconnect()
{
    updateDictionary();
}

// Returns nullopt for a command that is not ours, else an exit code: 0 for success, 1 for a
// failure, 2 for wrong usage. An import goes through importEntries() twice, first as a preview
// that fills the report in `out`, then for real when the user confirmed.
std::optional<int> Speech::runCommand(const QString &name, const QStringList &arguments, bool confirmed, QString &out,
                                      QString &err)
{
    if (name != QLatin1String("dictionary"))
        return std::nullopt;
    const QString verb = arguments.value(0);
    const QString path = arguments.value(1);
    if (arguments.size() != 2 || (verb != QLatin1String("export") && verb != QLatin1String("import"))) {
        err = QStringLiteral("dictionary: export FILE or import FILE\n");
        return 2;
    }
    // The command does not count on a connection having loaded the dictionary.
    m_learningDictionary.load();
    const std::optional<LearningEntries> entries = m_learningDictionary.entries();
    if (!entries) {
        err = QStringLiteral("dictionary: no dictionary could be read\n");
        return 1;
    }
    if (verb == QLatin1String("export")) {
        int skipped = 0;
        if (const QString error = writeDictionaryFile(path, *entries, &skipped); !error.isEmpty()) {
            err = QStringLiteral("dictionary: %1: %2\n").arg(path, error);
            return 1;
        }
        // Words left out of the file are not counted: 120 entries with 2 skipped are reported as
        // 118 written.
        out = QStringLiteral("%1 words written to %2\n").arg(entries->size() - skipped).arg(path);
        if (skipped > 0)
            err = QStringLiteral("dictionary: %1 words with a tab or a line break left out\n").arg(skipped);
        return 0;
    }
    const DictionaryFileRead read = readDictionaryFile(path);
    if (!read.entries) {
        err = QStringLiteral("dictionary: %1: %2\n").arg(path, read.error);
        return 1;
    }
    const std::optional<LearningDictionary::ImportOutcome> preview
        = m_learningDictionary.importEntries(*read.entries, false);
    if (!preview)
        return 1;
    const auto list = [](const QStringList &words) {
        QString text;
        for (const QString &word : words)
            text += QStringLiteral("  %1\n").arg(word);
        return text;
    };
    out = QStringLiteral("new: %1\n%2changed: %3\n%4unchanged: %5\n")
              .arg(preview->added.size())
              .arg(list(preview->added))
              .arg(preview->changed.size())
              .arg(list(preview->changed))
              .arg(preview->unchanged.size());
    if (!preview->refused.isEmpty())
        out += QStringLiteral("refused (empty, too long or a chain of readings): %1\n%2")
                   .arg(preview->refused.size())
                   .arg(list(preview->refused));
    // Tested before `confirmed`, so --yes does not lift the limit.
    if (preview->tooMany) {
        err = QStringLiteral("dictionary: more than %1 new or changed words at once; nothing written\n")
                  .arg(LearningDictionary::kMaxImportChanges);
        return 1;
    }
    // Stopping after the preview counts as success: the report is already in `out`.
    if (!confirmed) {
        out += QStringLiteral("nothing written; run again with --yes to import\n");
        return 0;
    }
    const std::optional<LearningDictionary::ImportOutcome> done
        = m_learningDictionary.importEntries(*read.entries, true);
    // save() is called only when the import wrote something; with `written` false the command
    // succeeds without saving. The counts reported below come from this second pass, not from the
    // preview.
    if (!done || (done->written && !m_learningDictionary.save())) {
        err = QStringLiteral("dictionary: the dictionary could not be saved\n");
        return 1;
    }
    out += QStringLiteral("imported %1 new and %2 changed words\n").arg(done->added.size()).arg(done->changed.size());
    return 0;
}

void Speech::loadDictionary()
{
    m_learningDictionary.load();
}

void Speech::updateDictionary()
{
    m_learningDictionary.save();
}

// The caller holds m_spokenLock, as the cache is read and extended here. A system voice's property
// list is read once and then remembered, also when it gave no languages, so an unknown voice does
// not cost a file read per comment. Any method other than the two engines gives an empty list.
QStringList Speech::voiceLanguagesLocked(const QString &method, const QString &voice)
{
    if (method == SpeechMethodAquesTalk)
        return { QStringLiteral("ja") };
    if (method != SpeechMethodApple)
        return {};
    const auto found = m_voiceLanguages.find(voice);
    if (found != m_voiceLanguages.end())
        return found->second;
    return m_voiceLanguages.emplace(voice, systemVoiceLanguages(voice)).first->second;
}

Speech::SpokenTexts Speech::spokenTexts(const QString &method, const QString &voice)
{
    std::lock_guard lock(m_spokenLock);
    if (!m_userLanguages)
        m_userLanguages = Bundle::preferredLanguages();
    QStringList languages = voiceLanguagesLocked(method, voice);
    // A voice of a language without texts of ours still reads English better than another
    // script; a voice of unknown language says the user's.
    languages.append(languages.isEmpty() ? *m_userLanguages : QStringList { QStringLiteral("en") });
    // The texts are cached by language list, not by voice: an Apple voice with the locale "ja_JP"
    // gives "ja_JP,ja,en", and all voices with that list share one entry.
    const QString key = languages.join(QLatin1Char(','));
    if (const auto found = m_spokenTexts.find(key); found != m_spokenTexts.end())
        return found->second;
    const auto text = [&](const char *name) {
        return m_pluginBundle
            ? m_pluginBundle->localizedString(QString::fromLatin1(name), QString(), QStringLiteral("Speech"), languages)
            : QString::fromLatin1(name);
    };
    // The values are positional: their order has to follow the fields of SpokenTexts, and that of
    // the inner four the fields of LearningMessages.
    SpokenTexts texts { { text("LearningDoneMessage"), text("ForgetDoneMessage"), text("ForgetUnknownMessage"),
                          text("LearningRefusedMessage") },
                        text("URLSkipMessage"),
                        text("TruncatedMessage"),
                        text("SkippedMessage"),
                        text("NGReplacement") };
    // Returned as a copy, so the caller can go on using the texts after the lock is released, even
    // if startConnection() empties the cache.
    return m_spokenTexts.emplace(key, std::move(texts)).first->second;
}

QString Speech::learning(const QString &text, const LearningSource &source)
{
    // No voice is named here, so the replies come in the user's languages.
    return m_learningDictionary.learning(text, spokenTexts(QString(), QString()).learning, source);
}

QString Speech::forget(const QString &text, const LearningSource &source)
{
    return m_learningDictionary.forget(text, spokenTexts(QString(), QString()).learning, source);
}

QString Speech::replaceByLearningDict(const QString &text)
{
    return m_learningDictionary.replaceByLearningDict(text);
}

QString Speech::omitURL(const QString &text)
{
    return varnhold::omitURL(text, spokenTexts(QString(), QString()).urlSkipped);
}

QString Speech::addLinkTitle(const QString &text, const QString &title)
{
    return varnhold::addLinkTitle(text, title);
}

// The reference holds until the next call with a different list, which replaces the object.
// Comparing the source text first spares compiling the list for every comment.
const SpeechNGWords &Speech::ngWords(const QString &list)
{
    if (!m_ngWords || m_ngWords->source() != list)
        m_ngWords.emplace(list);
    return *m_ngWords;
}

// The lock stays held while the engine is made, so two callers cannot make two for one method. A
// null result is not stored; an unknown method is tried afresh each time.
std::shared_ptr<SpeechTask> Speech::taskFor(const QString &method)
{
    std::lock_guard lock(m_tasksLock);
    if (const auto found = m_tasks.constFind(method); found != m_tasks.constEnd())
        return found.value();
    std::shared_ptr<SpeechTask> task = allocateVoiceTask(method);
    if (task)
        m_tasks.insert(method, task);
    return task;
}

// The order of the steps matters. Settings, viewer and age drop a comment first, then the NG
// words, and only then are commands obeyed. Later steps can still leave the comment unspoken, but
// they do not take back what it taught.
void Speech::processCommentWithClass(const std::shared_ptr<CommentVector> &,
                                     const std::shared_ptr<NicoLiveComment> &comment, bool owner)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Comment);
    if (!comment || !m_defaults)
        return;
    const std::shared_ptr<NicoLiveUser> &user = comment->user();
    // Empty without a user or a user id. Such a comment is not noted among the viewers seen and
    // gets no voice of its own.
    const QString viewer = user ? user->userId().value_or(QString()) : QString();
    // Before the checks below, so viewers are noted even while speech is switched off or their
    // comment is skipped.
    if (!viewer.isEmpty())
        m_viewerVoices.saw(viewer, user->handlename().value_or(QString()), comment->comment(), comment->rawDate());
    if (!m_speechEnabled.load())
        return;
    const UserDefaults &defaults = *m_defaults;
    if (!defaults.boolForKey(owner ? PrefKeyEnableSpeechOwner : PrefKeyEnableSpeechListener))
        return;
    QString original = comment->comment();
    // What the list shows, when a plug-in replaced the text (a comment art shown as a mark).
    if (defaults.boolForKey(PrefKeyReadShownText)) {
        if (const std::optional<QString> shown = comment->shownText())
            original = *shown;
    }
    if (defaults.boolForKey(PrefKeySkipBeginFromSlash) && original.startsWith(QLatin1Char('/')))
        return;
    if (comment->anonymous() && defaults.boolForKey(PrefKeySkipAnonymousComment))
        return;
    const bool cruise = comment->premium() == kCruisePremium;
    if (cruise && defaults.boolForKey(PrefKeySkipCruiseComment))
        return;
    const std::optional<ViewerVoice> viewerVoice
        = viewer.isEmpty() ? std::optional<ViewerVoice>() : m_viewerVoices.find(viewer);
    if (viewerVoice && viewerVoice->notRead)
        return;

    const qint64 behindLimit = defaults.integerForKey(PrefKeySkipBehindSeconds);
    // The age is in milliseconds and the setting in seconds: with 30, a comment is dropped from
    // 30001 ms on. A setting of 0 or less, no clock or an invalid date switches the test off.
    if (behindLimit > 0 && m_services.clock && comment->rawDate().isValid()
        && comment->rawDate().msecsTo(m_services.clock->now()) > behindLimit * 1000) {
        // Only comments dropped for their age are counted; the number is spoken with the next
        // utterance.
        ++m_skippedComments;
        return;
    }

    // Words never read: a comment that holds one is skipped before its commands are obeyed.
    const QString ngList = defaults.stringForKey(PrefKeyNGWords).value_or(QString());
    const SpeechNGWords *ng = ngList.isEmpty() ? nullptr : &ngWords(ngList);
    // From here on a null `ng` means that there is nothing to filter, whether the setting is blank
    // or its text gave no words.
    if (ng && ng->isEmpty())
        ng = nullptr;
    // Action 0 drops the whole comment; any other value replaces the words in the finished
    // utterance.
    const bool ngSkips = defaults.integerForKey(PrefKeyNGAction) == 0;
    if (ng && ngSkips && ng->matches(original))
        return;

    // The voice's language decides the language of what the utterance says of its own.
    // A viewer's own voice wins over the class's.
    const SpeakerClass speaker = speakerClassOf(comment->premium());
    QString method = defaults.stringForKey(speaker.method).value_or(QString());
    QString voice = defaults.stringForKey(speaker.voice).value_or(QString());
    // Method and voice are replaced together, since a voice name has a meaning only for its own
    // engine. A viewer entry without a method keeps the class's pair.
    if (viewerVoice && !viewerVoice->method.isEmpty()) {
        method = viewerVoice->method;
        voice = viewerVoice->voice;
    }
    const SpokenTexts texts = spokenTexts(method, voice);

    bool mayTeach = true;
    if (cruise)
        mayTeach = defaults.boolForKey(PrefKeyEnableLearningCruiseComment);
    // The && keeps an earlier refusal: an anonymous cruise comment may teach only when both
    // settings allow it.
    if (comment->anonymous())
        mayTeach = mayTeach && defaults.boolForKey(PrefKeyEnableLearningAnonymousComment);

    QString text = original;
    // forget() works on what learning() returned, and its result takes the comment's place in the
    // utterance. When teaching is not allowed, a command is treated like any other text.
    if (mayTeach && defaults.boolForKey(PrefKeyEnableLearning)) {
        LearningSource source;
        source.viewer = viewer;
        source.comment = comment->no();
        text = m_learningDictionary.forget(m_learningDictionary.learning(text, texts.learning, source), texts.learning,
                                           source);
    }
    // After the commands, so that they see the text with its URLs still in place.
    text = varnhold::omitURL(text, texts.urlSkipped);
    // Added after the URL omission, so the title itself does not pass through it.
    if (comment->digest() && (defaults.boolForKey(PrefKeyAddLinkTitle) || defaults.boolForKey(PrefKeyAddVideoTitle)))
        text = addLinkTitle(text, *comment->digest());

    QString utterance = defaults.stringForKey(PrefKeyCommentTemplate).value_or(QString());
    const QString nameTemplate = defaults.stringForKey(PrefKeyNameTemplate).value_or(QString());
    const QString namePlaceholder = QStringLiteral("#name#");
    // With the placeholder gone, the name step below finds nothing to fill.
    if (comment->owner() && !defaults.boolForKey(PrefKeyAddOwnerName))
        utterance.remove(namePlaceholder);
    if (utterance.contains(namePlaceholder)) {
        QString name;
        // Bit 0 of the acquaintance value selects the handle name. Otherwise the name comes from
        // the name template, where "#no#" becomes the number of the user's first comment, or 0
        // without a user: "No. #no#" gives "No. 57" for 57.
        if (user && (user->acquaintance() & 1u))
            name = user->handlename().value_or(QString());
        else
            name = QString(nameTemplate)
                       .replace(QStringLiteral("#no#"), QString::number(user ? user->firstComment() : 0));
        utterance.replace(namePlaceholder, name);
    }
    // Filled in after the name, so a comment that itself contains "#name#" is read as written and
    // not expanded.
    utterance.replace(QStringLiteral("#comment#"), text);
    // Applied to the whole utterance, so readings also change the name and the template's own
    // words.
    utterance = replaceByLearningDict(utterance);
    // Last, so that neither a name nor a taught reading brings an NG word back.
    if (ng) {
        if (ngSkips) {
            if (ng->matches(utterance))
                return;
        } else {
            // Tests whether the setting exists, not whether it has text: a replacement set to an
            // empty string removes the word, and only a missing one falls back to the localized
            // text.
            const QVariant replacement = defaults.objectForKey(PrefKeyNGReplacement);
            utterance = ng->replaced(utterance, replacement.isValid() ? replacement.toString() : texts.ngReplacement);
        }
    }
    // Measured after the readings, which can change the length. With a limit of 100, an utterance
    // of 130 is cut to its first 100 and the truncation text follows, so the result is longer than
    // the limit by that text. A limit of 0 or less means none.
    const qint64 maxLength = defaults.integerForKey(PrefKeyMaxUtteranceLength);
    if (maxLength > 0 && utterance.size() > maxLength)
        utterance = utterance.left(maxLength) + texts.truncated;
    // Nothing to say: the engine is not troubled with it.
    if (utterance.trimmed().isEmpty())
        return;

    // Fetched before the skipped count is touched: with an unknown method the comment goes
    // unspoken and the count is kept for a later one.
    const std::shared_ptr<SpeechTask> task = taskFor(method);
    if (!task)
        return;
    // Past every early return, so the count is cleared only when it is handed to an engine. Added
    // after the cut, so it neither uses up the length limit nor gets cut off.
    if (m_skippedComments > 0) {
        utterance = texts.skipped.arg(m_skippedComments) + QLatin1Char(' ') + utterance;
        m_skippedComments = 0;
    }
    // The optional listener gets the same final text as the engine, just before it.
    if (m_services.utterances)
        m_services.utterances(method, voice, owner, utterance);
    task->speech(utterance, voice, owner);
}

// Makes a new engine on each call; taskFor() is what keeps one per method.
std::shared_ptr<SpeechTask> Speech::allocateVoiceTask(const QString &method) const
{
    if (method == SpeechMethodAquesTalk)
        return std::make_shared<SpeechAquesTalk>(m_pluginBundle, m_services);
    if (method == SpeechMethodApple)
        return std::make_shared<SpeechAppleVoice>(m_pluginBundle, m_services);
    return nullptr;
}

} // namespace varnhold

VARNHOLD_PLUGIN(varnhold::Speech)
