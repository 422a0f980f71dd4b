// The pane on a private PulseAudio server: texts, pop-ups, the sound list, the preview.

#include "NotificationSettings.h"

#include "Application.h"
#include "Builders.h"
#include "BuiltPlugins.h"
#include "PulseAudioFixture.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TestServices.h"

#include <varnhold/audio/AudioDeviceSource.h>
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/ui/ViewController.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varnhold {
namespace {

using namespace varnhold::testkit;
using namespace std::chrono_literals;

// The tests pick sounds such as "bell" and "trash-empty" from this folder by name, so the machine
// that runs them needs the freedesktop sound theme installed.
const QString kSystemSounds = QStringLiteral("/usr/share/sounds/freedesktop/stereo");

// Opening for writing is enough to create an empty file. The ASSERT leaves only this helper, so
// after a failure the calling test is marked as failed but goes on.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Members are destroyed in reverse order and the base last, so the loaded plug-in goes before the
// sound factory and the services, and all of them before the base fixture.
class NotificationPane : public PulseAudioFixture {
protected:
    void SetUp() override
    {
        PulseAudioFixture::SetUp();
        ensureApplication();
        // The services have to be filled in before test.services() hands them to the bundle. The
        // factory is shared, so folders and hooks set later through `sounds` reach the one the
        // plug-in was given.
        test.extra.audioDevices = makePulseAudioDeviceSource();
        test.extra.sounds = sounds;
    }
    // Loads the bundle and makes its pane in `language`.
    std::unique_ptr<PreferencePane> makePane(const char *language)
    {
        // The language is set until this function returns, which covers loading the bundle,
        // creating the pane and the first call of view().
        ScopedEnvironment locale("LC_ALL", QByteArray(language));
        // This replaces the bundle of an earlier call. Tests that loop keep their pane inside the
        // loop body, so the old pane is gone before its plug-in is.
        plugin = loadBuiltPlugin(QStringLiteral("Notification"), test.services());
        if (!plugin.instance)
            return nullptr;
        const PreferencePaneClass *paneClass = plugin.instance->pluginPreferenceClassName();
        auto pane = paneClass->create(*plugin.instance->nibName(), plugin.bundle, test.services());
        // The result is dropped on purpose: the call is made here so that it runs while the
        // language is still in force.
        pane->view();
        return pane;
    }
    // Searches the whole widget tree by type and object name and gives null when nothing matches.
    // Callers use the result unchecked, so a control renamed in the layout must be renamed here
    // too.
    template<class T> T *control(PreferencePane &pane, const char *name)
    {
        return pane.view()->findChild<T *>(QString::fromLatin1(name));
    }

    TestServices test;
    // A test that wants another factory must also replace test.extra.sounds, because SetUp has
    // already copied this pointer there.
    std::shared_ptr<SoundPlayerFactory> sounds = makePulseSoundPlayerFactory();
    LoadedPlugin plugin;
};

// Keeps the pop-up's order and its duplicates, so comparing the result checks both.
QStringList itemsOf(const QComboBox *popup)
{
    QStringList items;
    for (int i = 0; i < popup->count(); ++i)
        items.append(popup->itemText(i));
    return items;
}

TEST_F(NotificationPane, TextsPopupsAndStoredValuesInBothLanguages)
{
    sounds->setSoundFolders({ kSystemSounds });
    struct Case {
        const char *language;
        const char *notFound;
        const char *remain3min;
    };
    const Case cases[]
        = { { "ja_JP.UTF-8", "（見つかりません）", "残り3分：" }, { "en_US.UTF-8", "(not found)", "3 minutes left:" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // Both values are written before the pane is made, on each pass: one names a device that
        // exists, the other a sound that does not.
        test.defaults->setString(QStringLiteral("Headphones"), PrefKeyNotifySoundOutputTo);
        test.defaults->setString(QStringLiteral("no-such-sound"), PrefKeyNotifySoundRemain1minSoundName);
        auto pane = makePane(c.language);
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->preferenceIdentifier(), QStringLiteral("Notification"));
        EXPECT_FALSE(pane->preferenceIcon().isNull());
        // A title equal to its key would mean that the lookup found no text.
        EXPECT_NE(pane->preferenceTitle(), QStringLiteral("PreferenceTitle"));

        // Every label of the layout shows a text of the table, never its key.
        const QStringList keys { "SoundOutputTo",
                                 "Volume",
                                 "BannerNotification",
                                 "SoundNotification",
                                 "AtOwner",
                                 "AtListener",
                                 "Comment",
                                 "NGComment",
                                 "Time",
                                 "NotifyFirstComment",
                                 "NotifyEveryComment",
                                 "NotifyNGComment",
                                 "NotifyStartFrom",
                                 "UserDefinedTimeValue",
                                 "NotifyRemain3min",
                                 "NotifyRemain1min" };
        // findChildren descends into nested widgets, so labels inside the group boxes are checked
        // too.
        for (QLabel *label : pane->view()->findChildren<QLabel *>())
            EXPECT_FALSE(keys.contains(label->text())) << label->objectName().toStdString();
        EXPECT_EQ(control<QLabel>(*pane, "labelRemain3min")->text(), QString::fromUtf8(c.remain3min));
        EXPECT_NE(control<QGroupBox>(*pane, "boxNotifyDetail")->title(), QStringLiteral("Notifytitle"));

        auto *devices = control<QComboBox>(*pane, "popupSoundDeviceNames");
        EXPECT_EQ(itemsOf(devices), QStringList({ QStringLiteral("Headphones"), QStringLiteral("Speakers") }));
        EXPECT_EQ(devices->currentText(), QStringLiteral("Headphones"));

        auto *remain3 = control<QComboBox>(*pane, "popupRemain3minSound");
        // The test stores nothing for this sound, so "bell" and the enabled state come from the
        // defaults.
        EXPECT_EQ(remain3->currentText(), QStringLiteral("bell"));
        EXPECT_TRUE(remain3->isEnabled());
        // A stored name that is none of the sounds shows as not found and stays stored.
        auto *remain1 = control<QComboBox>(*pane, "popupRemain1minSound");
        // Qt shows a combo box's placeholder text while its index is -1, so the index and the text
        // are checked together.
        EXPECT_EQ(remain1->currentIndex(), -1);
        EXPECT_EQ(remain1->placeholderText(), QString::fromUtf8(c.notFound));
        EXPECT_EQ(test.defaults->stringForKey(PrefKeyNotifySoundRemain1minSoundName), QStringLiteral("no-such-sound"));
        // Every comment's sound switches are off by default: its pop-up waits for them.
        EXPECT_FALSE(control<QComboBox>(*pane, "popupEveryCommentSound")->isEnabled());

        // Nothing here shows the view, so it gets its preferred size by hand; the picture and the
        // alignment checks below need a laid-out view.
        pane->view()->resize(pane->view()->sizeHint());
        // The first two letters of the locale keep the pictures apart: "ja_JP.UTF-8" gives
        // notification-pane-ja.png.
        const QString shot
            = buildDir() + QStringLiteral("/notification-pane-%1.png").arg(QString::fromLatin1(c.language).left(2));
        EXPECT_TRUE(pane->view()->grab().save(shot));
        // The fields of both boxes line up: one right edge for every row label.
        auto rightEdge = [&](const char *name) {
            QLabel *label = control<QLabel>(*pane, name);
            // The labels may have different parents, whose coordinates can't be compared, so each
            // right edge is mapped into the view first.
            return label->mapTo(pane->view(), QPoint(label->width(), 0)).x();
        };
        EXPECT_EQ(rightEdge("labelSoundOutputTo"), rightEdge("labelNotifyFirstComment"));
        EXPECT_EQ(rightEdge("labelVolume"), rightEdge("labelRemain1min"));
    }
}

// Checks how file names become pop-up entries. Only the last extension goes, so "alpha.tar.gz"
// becomes "alpha.tar", while ".hidden" stays whole. Order is by character code: "." before digits,
// digits before capitals, capitals before small letters, and "10-beep" before "9-beep" because "1"
// comes before "9".
TEST_F(NotificationPane, SoundListKeepsDuplicatesDropsOnlyTheLastExtensionInPlainOrder)
{
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("system"));
    const QString user = dir.filePath(QStringLiteral("user"));
    QDir().mkpath(system);
    // A folder among the sounds is expected in the list like a file, as "sub".
    QDir().mkpath(user + QStringLiteral("/sub"));
    for (const char *name : { "bell.oga", "Zeta.wav", "alpha.tar.gz", "9-beep.wav", "10-beep.wav", ".hidden" })
        touch(system + QLatin1Char('/') + QString::fromLatin1(name));
    for (const char *name : { "bell.wav", "mine.aiff" })
        touch(user + QLatin1Char('/') + QString::fromLatin1(name));

    struct Case {
        QStringList folders;
        QStringList expected;
    };
    // "bell" is in both folders and appears twice in the first case. In the second a folder that
    // does not exist adds nothing and leaves the other's sounds as they were.
    const Case cases[] = {
        { { system, user }, { ".hidden", "10-beep", "9-beep", "Zeta", "alpha.tar", "bell", "bell", "mine", "sub" } },
        { { system, dir.filePath(QStringLiteral("missing")) },
          { ".hidden", "10-beep", "9-beep", "Zeta", "alpha.tar", "bell" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folders.join(QLatin1Char(' ')).toStdString());
        // The folders are changed before the pane is made, so each case gets a freshly filled
        // list.
        sounds->setSoundFolders(c.folders);
        auto pane = makePane("en_US.UTF-8");
        ASSERT_TRUE(pane);
        auto *first = control<QComboBox>(*pane, "popupFirstCommentSound");
        EXPECT_EQ(itemsOf(first), c.expected);
        EXPECT_EQ(itemsOf(control<QComboBox>(*pane, "popupRemain1minSound")), c.expected);
    }
}

TEST_F(NotificationPane, PreviewPlaysAtOnceOnTheDeviceSelectedInThePopup)
{
    sounds->setSoundFolders({ kSystemSounds });
    // The count is read right after the signal is emitted, without waiting, so the start has to
    // happen inside the signal's handler.
    std::atomic<int> starts { 0 };
    std::optional<QString> startedOn;
    sounds->onStart
        = [&](const std::optional<QString> &uid, double volume, double, const std::optional<QString> &name) {
              startedOn = uid;
              EXPECT_DOUBLE_EQ(volume, 0.5);
              EXPECT_EQ(name, QStringLiteral("bell"));
              ++starts;
          };
    auto pane = makePane("en_US.UTF-8");
    ASSERT_TRUE(pane);
    // Picked but not stored yet: the preview follows the pop-up.
    auto *devices = control<QComboBox>(*pane, "popupSoundDeviceNames");
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // pop-up and the stored device can differ here.
    devices->setCurrentIndex(devices->findText(QStringLiteral("Headphones")));
    // Both recordings begin before the preview: one to catch its sound, the other to show that the
    // speakers stay silent.
    auto speakers = server().record(PulseAudioServer::kSpeakers);
    auto headphones = server().record(PulseAudioServer::kHeadphones);
    ASSERT_TRUE(speakers->ok() && headphones->ok());

    auto *popup = control<QComboBox>(*pane, "popupNGCommentSound");
    const int bell = popup->findText(QStringLiteral("bell"));
    popup->setCurrentIndex(bell);
    // Selecting by code does not count as a user's choice, so the signal is emitted by hand.
    emit popup->activated(bell);
    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(startedOn, QString::fromLatin1(PulseAudioServer::kHeadphones));
    // Null sinks hold about two seconds of sound before it reaches their monitors.
    EXPECT_TRUE(headphones->waitForPeak(0.01, 10s));
    EXPECT_GT(SinkRecording::peak(headphones->stop()), 0.01);
    // The limit for silence is a tenth of the one for sound, which keeps the two outcomes well
    // apart.
    EXPECT_LT(SinkRecording::peak(speakers->stop()), 0.001);
}

TEST_F(NotificationPane, EverySoundPopupPreviewsItsChoice)
{
    auto silent = makeNullSoundPlayerFactory();
    // The folders belong to the factory, so this new one needs them set again.
    silent->setSoundFolders({ kSystemSounds });
    QStringList played;
    silent->onStart = [&](const std::optional<QString> &, double, double, const std::optional<QString> &name) {
        // A start without a name is recorded as "?", which matches no expected sound and so fails
        // the comparison.
        played.append(name.value_or(QStringLiteral("?")));
    };
    sounds = silent;
    test.extra.sounds = silent;
    auto pane = makePane("en_US.UTF-8");
    ASSERT_TRUE(pane);
    // Each pop-up gets a different sound, so one wired to another's choice would show up in the
    // list of played names.
    const std::pair<const char *, const char *> choices[] = {
        { "popupFirstCommentSound", "bell" },        { "popupEveryCommentSound", "complete" },
        { "popupNGCommentSound", "dialog-warning" }, { "popupUserDefinedTimeSound", "message" },
        { "popupRemain3minSound", "trash-empty" },   { "popupRemain1minSound", "camera-shutter" },
    };
    QStringList expected;
    for (const auto &[name, sound] : choices) {
        auto *popup = control<QComboBox>(*pane, name);
        const int index = popup->findText(QString::fromLatin1(sound));
        // findText gives -1 for a missing sound; stopping here tells that apart from a preview
        // that failed.
        ASSERT_GE(index, 0) << sound;
        popup->setCurrentIndex(index);
        emit popup->activated(index);
        expected.append(QString::fromLatin1(sound));
    }
    // Comparing whole lists also catches a second start, such as one caused by setCurrentIndex.
    EXPECT_EQ(played, expected);
}

// The plug-in's sounds go to the device stored by name, else to the default output.
TEST_F(NotificationPane, SoundsPlayOnTheStoredDeviceOrTheDefaultOutput)
{
    auto silent = makeNullSoundPlayerFactory();
    silent->setSoundFolders({ kSystemSounds });
    std::vector<std::pair<std::optional<QString>, double>> starts;
    silent->onStart = [&](const std::optional<QString> &uid, double volume, double, const std::optional<QString> &) {
        starts.emplace_back(uid, volume);
    };
    test.extra.sounds = silent;
    // No pane is made: these sounds come from the plug-in itself as it handles comments.
    plugin = loadBuiltPlugin(QStringLiteral("Notification"), test.services());
    ASSERT_TRUE(plugin.instance);
    // This switch is off by default, and it counts for the owner's connections, hence the `true`
    // passed with each comment below.
    test.defaults->setBool(true, PrefKeyNotifySoundEveryCommentAtOwner);
    // Differs from the 0.5 that the preview test sees without storing a volume, so a match shows
    // that the stored value was used.
    test.defaults->setDouble(0.25, PrefKeyNotifySoundVolume);
    // An empty optional stands for the default output, expected both for a device that is not
    // there and for an empty name.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        { "Headphones", QString::fromLatin1(PulseAudioServer::kHeadphones) },
        { "Speakers", QString::fromLatin1(PulseAudioServer::kSpeakers) },
        { "Unplugged", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[device, uid] : cases) {
        SCOPED_TRACE(device);
        starts.clear();
        // The device changes while the plug-in stays loaded, so each comment has to use the name
        // stored at that moment.
        test.defaults->setString(QString::fromLatin1(device), PrefKeyNotifySoundOutputTo);
        plugin.instance->processCommentWithClass(nullptr, CommentBuilder().text(QStringLiteral("x")).build(), true);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].first, uid);
        EXPECT_DOUBLE_EQ(starts[0].second, 0.25);
    }
    // A name that resolves to no sound plays nothing.
    starts.clear();
    test.defaults->setString(QStringLiteral("no-such-sound"), PrefKeyNotifySoundEveryCommentSoundName);
    plugin.instance->processCommentWithClass(nullptr, CommentBuilder().build(), true);
    EXPECT_TRUE(starts.empty());
}

TEST_F(NotificationPane, LooksAsReviewedInBothLanguages)
{
    sounds->setSoundFolders({ kSystemSounds });
    // Set once before the first pane is made, so that both languages are drawn with the same look.
    useSnapshotLook();
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        const std::unique_ptr<PreferencePane> pane = makePane(language.locale);
        ASSERT_TRUE(pane);
        const std::string snapshot = std::string("notification/tests/snapshots/pane-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*pane->view(), { 780, 600 }), snapshot.c_str()));
    }
}

} // namespace
} // namespace varnhold
