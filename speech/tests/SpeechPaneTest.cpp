// The Speech pane, offscreen: texts in both languages, the voices of each method (Japanese
// system voices from the voices folder, phonts from the bundle), the device pop-ups from the
// device map, and a method change refilling its class's voice pop-up.

#include "Application.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/ViewController.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace testkit;

// A null pop-up gives an empty list, so a control that was not found fails the comparison instead
// of crashing here.
QStringList itemsOf(const QComboBox *popup)
{
    QStringList items;
    for (int i = 0; popup && i < popup->count(); ++i)
        items.append(popup->itemText(i));
    return items;
}

// Each test gets its own pane, built by SetUp from a freshly loaded plug-in. Member order matters:
// voicesFolder must exist before voicesVariable reads its path, and the pane, declared last, is
// destroyed before the plug-in, bundle and services it was created from.
class SpeechPane : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testkit::ensureApplication(); }

    void SetUp() override
    {
        // Voices: two Japanese (as the speech command installs them), one English, a plain
        // file, a folder without Info.plist.
        const std::pair<const char *, const char *> voices[]
            = { { "Hikari", "ja_JP" }, { "Morgan", "en_US" }, { "Sora", "ja_JP" } };
        for (const auto &[voice, locale] : voices) {
            const QString plist
                = voicesFolder.filePath(QStringLiteral("%1.SpeechVoice/Contents/Info.plist").arg(voice));
            // mkpath also succeeds when the folder is already there, which lets the snapshot test
            // call SetUp again over the same voices.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(plist).path()));
            ASSERT_TRUE(writePropertyListFile(
                plist, QVariantMap { { "VoiceAttributes", QVariantMap { { "VoiceLocaleIdentifier", locale } } } }));
        }
        // Opening for writing is enough to create the file. It carries the voice suffix but is not
        // a folder, so it must not turn up in the pop-ups.
        QFile plain(voicesFolder.filePath("Plain.SpeechVoice"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir().mkpath(voicesFolder.filePath("Empty.SpeechVoice")));

        plugin = loadBuiltPlugin("Speech", services.services());
        ASSERT_TRUE(plugin.instance);
        // Both settings are stored before the pane is created, so it opens on the system voices
        // with Sora selected.
        services.defaults->setString("Apple", "SpeechListenerMethod");
        services.defaults->setString("Sora", "SpeechListenersVoice");
        const PreferencePaneClass *paneClass = plugin.instance->pluginPreferenceClassName();
        ASSERT_TRUE(paneClass);
        EXPECT_EQ(paneClass->name, "SpeechPreferenceViewController");
        pane = paneClass->create(*plugin.instance->nibName(), plugin.bundle, services.services());
        ASSERT_TRUE(pane && pane->view() && pane->layoutLoaded());
    }
    // Finds a control by its object name in the layout. A wrong name or a wrong type gives null,
    // so callers check before using it.
    template<class T> T *control(const char *name) { return pane->view()->findChild<T *>(QString::fromLatin1(name)); }

    QTemporaryDir voicesFolder;
    ScopedEnvironment voicesVariable { "VARNHOLD_VOICES_FOLDER", voicesFolder.path().toUtf8() };
    TestServices services;
    LoadedPlugin plugin;
    std::unique_ptr<PreferencePane> pane;
};

TEST_F(SpeechPane, VoicesAndMethodChanges)
{
    EXPECT_EQ(pane->preferenceIdentifier(), "Speech");
    EXPECT_FALSE(pane->preferenceIcon().isNull());
    auto *method = control<QComboBox>("popupLisnersMethod");
    auto *voice = control<QComboBox>("popupLisnersVoice");
    ASSERT_TRUE(method && voice);
    // Sorted because the order of the pop-up is not part of what is tested. Morgan is missing for
    // its English locale, Plain and Empty because they are not voice folders with an Info.plist.
    QStringList apple = itemsOf(voice);
    apple.sort();
    EXPECT_EQ(apple, (QStringList { "Hikari", "Sora" }));
    EXPECT_EQ(voice->currentText(), "Sora");
    // The official class's default voice is one of them.
    EXPECT_EQ(control<QComboBox>("popupOfficialVoice")->currentText(), "Hikari");
    // This list is used again below as the expected content of the listeners' pop-up after the
    // change to AquesTalk.
    QStringList phonts = itemsOf(control<QComboBox>("popupOwnerVoice"));
    phonts.sort();
    EXPECT_EQ(phonts, (QStringList { "f1", "f2", "m1" }));

    // The user picks AquesTalk (shown by a translated name): the method word is stored,
    // voices refilled, the voice setting untouched.
    EXPECT_EQ(method->currentData(), "Apple");
    EXPECT_NE(method->currentText(), "Apple");
    // Setting the index from code does not emit activated or textActivated, which Qt keeps for the
    // user's choice, so the test emits both itself. The entry is found by its data word because
    // its visible text depends on the language.
    method->setCurrentIndex(method->findData("AquesTalk"));
    emit method->activated(method->currentIndex());
    emit method->textActivated(method->currentText());
    EXPECT_EQ(services.defaults->stringForKey("SpeechListenerMethod"), "AquesTalk");
    QStringList refilled = itemsOf(voice);
    refilled.sort();
    EXPECT_EQ(refilled, phonts);
    // Sora is not among the phonts now listed, yet the stored voice stays until the user picks
    // another.
    EXPECT_EQ(services.defaults->stringForKey("SpeechListenersVoice"), "Sora");
    // Then a voice.
    voice->setCurrentIndex(voice->findText("m1"));
    emit voice->textActivated("m1");
    EXPECT_EQ(services.defaults->stringForKey("SpeechListenersVoice"), "m1");

    // The method changed elsewhere (a script, another window): the pop-ups follow.
    services.defaults->setString("Apple", "SpeechListenerMethod");
    // Lets anything the change queued on the event loop run before the pop-ups are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(method->currentData(), "Apple");
    EXPECT_EQ(itemsOf(voice).size(), 2);
}

TEST_F(SpeechPane, BothLanguagesHaveEveryTextOfTheLayout)
{
    // Every source text of the layout and of the controller has a translation in both tables.
    QFile ui(plugin.bundle->pathForResource("SpeechPreferenceView", "ui").value_or(QString()));
    // If the bundle has no such resource the path is empty and the open fails, so the test stops
    // here rather than checking no texts.
    ASSERT_TRUE(ui.open(QIODevice::ReadOnly));
    // These ten keys are listed by hand; the loop below adds those found in the layout.
    QStringList keys { "PreferenceTitle",      "SecondsSuffix", "CharactersSuffix", "Off",
                       "DefaultOutput",        "MethodApple",   "MethodAquesTalk",  "PercentSuffix",
                       "WordsPerMinuteSuffix", "TimesSuffix" };
    QXmlStreamReader xml(&ui);
    QString property;
    // A string element does not say what it is for, so the name of the last property opened is
    // remembered and decides whether the string is a visible text or title.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"property")
            property = xml.attributes().value("name").toString();
        if (xml.isStartElement() && xml.name() == u"string" && (property == "text" || property == "title")) {
            const QString text = xml.readElementText();
            // The two method words are data rather than texts to translate, and empty labels have
            // no key.
            if (!text.isEmpty() && text != "Apple" && text != "AquesTalk")
                keys.append(text);
        }
    }
    // Ten keys were there from the start, so at least 21 must come from the layout. This also
    // catches a reader that stopped early, since atEnd is true after an XML error too.
    ASSERT_GT(keys.size(), 30);
    for (const QString language : { "ja", "en" }) {
        QTranslator table;
        ASSERT_TRUE(table.load("Speech_" + language, plugin.bundle->resourcePath()));
        for (const QString &key : keys) {
            // translate gives an empty string for a key the table lacks, so a missing entry is
            // told apart from a text that happens to equal its key.
            const QString text = table.translate("Speech", key.toUtf8().constData());
            EXPECT_FALSE(text.isEmpty()) << language.toStdString() << " " << key.toStdString();
            if (language == "ja" && key.startsWith("TemplateOf")) {
                EXPECT_TRUE(text.endsWith(u'：')) << key.toStdString();
            }
        }
    }
}

TEST(SpeechPaneInTheViewer, ThePreferencesCommandShowsItInBothLanguages)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { "Speech" });
    for (const char *language : { "ja_JP.UTF-8", "en_US.UTF-8" }) {
        // LC_ALL takes precedence over LANG; setting both keeps the machine's own locale out of
        // the run.
        ScopedEnvironment lang("LANG", QByteArray(language));
        ScopedEnvironment all("LC_ALL", QByteArray(language));
        const QString shot = profile.path(QStringLiteral("pane-%1.png").arg(QLatin1String(language)));
        const auto run = runProgram(varnholdProgram(),
                                    { "preferences", "--pane", "Speech", "--screenshot", shot, "--plugins", plugins });
        EXPECT_EQ(run.exitCode, 0) << language << ": " << run.err.constData();
        const QImage image(shot);
        EXPECT_FALSE(image.isNull()) << language;
        // A lower bound only: it tells a real pane from an empty picture without fixing the
        // layout's size.
        EXPECT_GT(image.width(), 200) << language;
    }
}

TEST_F(SpeechPane, LooksAsReviewedInBothLanguages)
{
    useSnapshotLook();
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        ScopedEnvironment locale("LC_ALL", QByteArray(language.locale));
        // The old pane goes first, because SetUp replaces the plug-in and bundle it was made from.
        // The locale is already set at this point, so the new pane is built in the language of the
        // picture it is compared with.
        pane.reset();
        SetUp();
        const std::string snapshot = std::string("speech/tests/snapshots/pane-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*pane->view(), { 720, 1250 }), snapshot.c_str()));
    }
}

} // namespace
} // namespace varnhold
