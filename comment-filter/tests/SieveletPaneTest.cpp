// The preference pane, offscreen: texts from the strings tables, controls tied to keys.

#include "Application.h"
#include "SieveletSettings.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/ui/ColorPopUpButton.h>
#include <varnhold/ui/MenuItem.h>
#include <varnhold/ui/ViewController.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

// Serves both as the table name for lookups through the bundle and as the first part of the
// translation file names, such as "SieveletsPreference_ja".
const QString kTable = QStringLiteral("SieveletsPreference");

// Outlets with their text keys.
const std::pair<const char *, const char *> kOutlets[] = {
    { "chkboxEnableCommentArtFilter", "EnableCommentArtFilter" },
    { "radioShrinkToSingleLine", "ShrinkToSingleLine" },
    { "radioReplaceMessage", "ReplaceMessage" },
    { "labelCommentArtThreshold", "CommentArtThreshold" },
    { "labelLineSuffix", "LineSuffix" },
    { "chkboxEnabeKeepalive", "EnabeKeepalive" },
    { "labelKeepaliveSuffix", "KeepaliveSuffix" },
    { "chkboxEnableReset", "EnableReset" },
    { "labelResetSuffix", "ResetSuffix" },
    { "labelVIPName", "VIPName" },
    { "labelNotifyResetColor", "VIPColor" },
    { "labelPsotBeforeResetMessage", "PsotBeforeResetMessage" },
};

// Check boxes and radio buttons share QAbstractButton, while labels have a text() of their own, so
// two casts cover the outlets. Another kind of widget gives an empty string, which then fails the
// comparison with its expected text.
QString shownText(QWidget *widget)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    return {};
}

// Gives each test a newly loaded plug-in with its own settings and a pane created through the
// plug-in's own pane class, so a setting changed in one test does not reach the next.
class SieveletPane : public ::testing::Test {
protected:
    // Qt needs the application object before the first widget is constructed, so it is ensured
    // once, ahead of all SetUp calls.
    static void SetUpTestSuite() { testkit::ensureApplication(); }

    // Each assertion guards the step after it, since the instance, the pane class and the pane are
    // dereferenced in turn. The snapshot test calls this again to rebuild the pane.
    void SetUp() override
    {
        m_plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), m_services.services());
        ASSERT_TRUE(m_plugin.instance);
        const PreferencePaneClass *paneClass = m_plugin.instance->pluginPreferenceClassName();
        ASSERT_TRUE(paneClass);
        m_pane = paneClass->create(*m_plugin.instance->nibName(), m_plugin.bundle, m_services.services());
        ASSERT_TRUE(m_pane);
        ASSERT_TRUE(m_pane->view());
        ASSERT_TRUE(m_pane->layoutLoaded());
    }

    // Gives null when no child has this object name or when the child is not a T, so a misspelt
    // name and a wrong widget type look the same to the caller.
    template<class T> T *control(const char *name) { return m_pane->view()->findChild<T *>(QString::fromLatin1(name)); }

    // The order matters: members are destroyed from last to first, so the pane goes before the
    // plug-in that created it, and both go before the services they were given.
    testkit::TestServices m_services;
    LoadedPlugin m_plugin;
    std::unique_ptr<PreferencePane> m_pane;
};

TEST_F(SieveletPane, DescribesItself)
{
    EXPECT_EQ(m_pane->preferenceIdentifier(), QStringLiteral("Filters"));
    EXPECT_EQ(m_pane->preferenceTitle(),
              m_plugin.bundle->localizedString(QStringLiteral("PreferenceTitle"), {}, kTable));
    // The comparison above would also hold if both sides had merely returned the key, so the key
    // itself is ruled out.
    EXPECT_NE(m_pane->preferenceTitle(), QStringLiteral("PreferenceTitle"));
    EXPECT_FALSE(m_pane->preferenceIcon().isNull());
}

TEST_F(SieveletPane, EveryOutletShowsItsLocalisedText)
{
    for (const auto &[name, key] : kOutlets) {
        QWidget *widget = control<QWidget>(name);
        ASSERT_TRUE(widget) << name;
        const QString expected = m_plugin.bundle->localizedString(QString::fromLatin1(key), {}, kTable);
        // Checked first, because a missing text could otherwise turn up as the key on both sides
        // and pass as equal.
        EXPECT_NE(expected, QString::fromLatin1(key)) << key << " is missing from the table";
        EXPECT_EQ(shownText(widget), expected) << name;
    }
}

TEST_F(SieveletPane, BothLanguagesHaveEveryText)
{
    // These texts have no entry in kOutlets: the menu title, the pane title, the two group titles
    // and the names of the interval fields. The loop below adds the rest.
    QStringList keys { QStringLiteral("PluginFilterMenu"),  QStringLiteral("PreferenceTitle"),
                       QStringLiteral("BoxCommentArt"),     QStringLiteral("BoxOwnerCommands"),
                       QStringLiteral("KeepaliveInterval"), QStringLiteral("ResetInterval") };
    for (const auto &[name, key] : kOutlets)
        keys.append(QString::fromLatin1(key));
    // Loads both translation files directly, so a text missing from one language is found whatever
    // language the tests run in.
    for (const QString &language : { QStringLiteral("ja"), QStringLiteral("en") }) {
        QTranslator table;
        ASSERT_TRUE(table.load(kTable + QLatin1Char('_') + language, m_plugin.bundle->resourcePath()));
        for (const QString &key : keys) {
            // QTranslator answers an untranslated key with an empty string, not with the key, so
            // emptiness is the right test here.
            const QString text = table.translate("SieveletsPreference", key.toUtf8().constData());
            EXPECT_FALSE(text.isEmpty()) << language.toStdString() << ": " << key.toStdString();
            if (language == QLatin1String("ja")) {
                EXPECT_FALSE(text.contains(QLatin1Char(':'))) << "half-width colon in " << text.toStdString();
            }
        }
    }
}

TEST_F(SieveletPane, ControlsShowAndStoreTheirSettings)
{
    auto *filter = control<QCheckBox>("chkboxEnableCommentArtFilter");
    // Found by type alone. The interval fields cannot be picked up by mistake, because
    // QDoubleSpinBox does not derive from QSpinBox.
    auto *threshold = m_pane->view()->findChild<QSpinBox *>();
    auto *keepalive = control<QDoubleSpinBox>("spinKeepaliveInterval");
    auto *color = control<ColorPopUpButton>("popupVIPColor");
    ASSERT_TRUE(filter && threshold && keepalive && color);
    EXPECT_TRUE(filter->isChecked());
    EXPECT_EQ(threshold->value(), 5);
    EXPECT_EQ(keepalive->value(), 3.0);
    EXPECT_EQ(color->colorWord(), QStringLiteral("red"));

    // From here on the direction is reversed: the controls are changed and the stored values are
    // read back.
    filter->click();
    EXPECT_FALSE(m_services.defaults->boolForKey(PrefKeyEnableCommentArtFilter));
    threshold->setValue(8);
    EXPECT_EQ(m_services.defaults->integerForKey(PrefKeyCommentArtTHreshold), 8);
    color->setCurrentIndex(color->findData(QStringLiteral("blue")));
    // QComboBox emits activated for a choice made by the user but not for setCurrentIndex, so the
    // test emits it to stand in for the user.
    emit color->activated(color->currentIndex());
    EXPECT_EQ(m_services.defaults->stringForKey(PrefKeyResetVIPColor), QStringLiteral("blue"));

    // Every setting has a control.
    QStringList bound;
    // The key a control is tied to is kept in its "defaultsKey" property. Widgets without one
    // return an invalid QVariant and are skipped.
    for (QWidget *widget : m_pane->view()->findChildren<QWidget *>()) {
        const QVariant key = widget->property("defaultsKey");
        if (key.isValid())
            bound.append(key.toString());
    }
    // Exactly one, so both a setting without a control and a setting tied to two widgets fail. The
    // filter type also has to appear once, although two radio buttons choose it.
    for (const QString &key :
         { PrefKeyEnableCommentArtFilter, PrefKeyCommentArtFilterType, PrefKeyCommentArtReplaceMessage,
           PrefKeyCommentArtTHreshold, PrefKeyEnablePostKeepAlive, PrefKeyKeepAliveInterval, PrefKeyEnablePostReset,
           PrefKeyResetInterval, PrefKeyResetVIPName, PrefKeyResetVIPColor, PrefKeyResetNotifyMessage })
        EXPECT_EQ(bound.count(key), 1) << key.toStdString();
}

TEST_F(SieveletPane, RadioGroupStoresTheFilterType)
{
    auto *shrink = control<QRadioButton>("radioShrinkToSingleLine");
    auto *replace = control<QRadioButton>("radioReplaceMessage");
    auto *message = control<QLineEdit>("txtfldReplaceMessage");
    ASSERT_TRUE(shrink && replace && message);
    EXPECT_TRUE(shrink->isChecked());

    replace->click();
    EXPECT_EQ(m_services.defaults->integerForKey(PrefKeyCommentArtFilterType), 1);
    // Selects the text already in the field, so the typed letters replace it and are not added to
    // it.
    message->selectAll();
    QTest::keyClicks(message, QStringLiteral("AA"));
    ASSERT_EQ(m_services.defaults->stringForKey(PrefKeyCommentArtReplaceMessage), QStringLiteral("AA"));
    // The filter starts off in a new plug-in, so it has to be switched on before modifyComment can
    // show the effect of the settings.
    m_plugin.instance->pluginMenuItem()->perform();
    auto art = testkit::CommentBuilder().text(QStringLiteral("a b c d e")).build();
    m_plugin.instance->modifyComment(art);
    EXPECT_EQ(art->shownText(), QStringLiteral("AA"));

    // The same running plug-in must follow the change back: the next comment is shrunk to "abcde",
    // although the replacement text "AA" is still stored.
    shrink->click();
    EXPECT_EQ(m_services.defaults->integerForKey(PrefKeyCommentArtFilterType), 0);
    auto next = testkit::CommentBuilder().text(QStringLiteral("a b c d e")).build();
    m_plugin.instance->modifyComment(next);
    EXPECT_EQ(next->shownText(), QStringLiteral("abcde"));
}

// Clicks each switch both ways and checks the controls that depend on it. The replacement field
// depends on two things, the filter switch and the chosen radio button, and the end of the test
// takes these apart.
TEST_F(SieveletPane, ControlsUnderASwitchAreDisabledWhileItIsOff)
{
    struct Dependency {
        const char *switchName;
        std::vector<const char *> dependents;
    };
    const Dependency dependencies[] = {
        { "chkboxEnableCommentArtFilter",
          { "spinCommentArtThreshold", "radioShrinkToSingleLine", "radioReplaceMessage", "txtfldReplaceMessage" } },
        { "chkboxEnabeKeepalive", { "spinKeepaliveInterval" } },
        { "chkboxEnableReset", { "spinResetInterval", "txtfldVIPName", "popupVIPColor", "txtfldResetNotifyMessage" } },
    };
    // The replacement text matters only while replacing is chosen.
    control<QRadioButton>("radioReplaceMessage")->click();
    for (const Dependency &d : dependencies) {
        auto *toggle = control<QCheckBox>(d.switchName);
        ASSERT_TRUE(toggle) << d.switchName;
        // Both values are read before the first click, so the loop goes to the opposite state and
        // then back. The filter switch starts on and is expected off, then on; the reset switch
        // starts off and is expected on, then off.
        for (bool on : { !toggle->isChecked(), toggle->isChecked() }) {
            toggle->click();
            QApplication::processEvents();
            ASSERT_EQ(toggle->isChecked(), on);
            for (const char *name : d.dependents)
                EXPECT_EQ(control<QWidget>(name)->isEnabled(), on) << name << " with " << d.switchName << " " << on;
        }
    }
    // Holds after the loop only because each switch has been returned to its starting state.
    EXPECT_FALSE(m_services.defaults->boolForKey(PrefKeyEnablePostReset)) << "reset is off by default";
    EXPECT_FALSE(control<QWidget>("txtfldResetNotifyMessage")->isEnabled());

    control<QRadioButton>("radioShrinkToSingleLine")->click();
    QApplication::processEvents();
    // The filter switch is on again here, so only the choice of shrinking can have disabled the
    // field. The replace button has to stay enabled, or the user could not choose it again.
    EXPECT_FALSE(control<QWidget>("txtfldReplaceMessage")->isEnabled());
    EXPECT_TRUE(control<QWidget>("radioReplaceMessage")->isEnabled());
}

TEST_F(SieveletPane, FieldsLineUpAcrossTheGroups)
{
    QWidget *view = m_pane->view();
    view->resize(700, 500);
    // Positions are settled only when the layout has run, so the view is given a size, shown and
    // left to process its events before anything is measured.
    view->show();
    QApplication::processEvents();
    // A widget's own x is relative to its parent, and these fields sit in different groups.
    // Mapping their origins to the common view makes the numbers comparable.
    auto left = [&](const char *name) { return control<QWidget>(name)->mapTo(view, QPoint()).x(); };
    for (const char *name : { "spinKeepaliveInterval", "spinResetInterval", "txtfldVIPName", "popupVIPColor" })
        EXPECT_EQ(left(name), left("spinCommentArtThreshold")) << name;
}

TEST_F(SieveletPane, IntervalsShowWholeMinutesWithoutDecimalsAndStayAtLeastOneMinute)
{
    auto *keepalive = control<QDoubleSpinBox>("spinKeepaliveInterval");
    auto *reset = control<QDoubleSpinBox>("spinResetInterval");
    ASSERT_TRUE(keepalive && reset);
    EXPECT_EQ(keepalive->text(), QStringLiteral("3"));
    EXPECT_EQ(reset->text(), QStringLiteral("30"));

    struct Case {
        QVariant stored;
        double keepaliveShown;
        double resetShown;
    };
    // The pane has to follow the same rules as intervalSeconds: a number under one minute shows as
    // 1, and a value that is no number shows the default. The stored true is the telling case, as
    // plain conversion would make it 1 and not 3 or 30.
    const Case cases[] = {
        { 2.5, 2.5, 2.5 },
        { 0, 1, 1 },
        { -10, 1, 1 },
        { 0.25, 1, 1 },
        { QStringLiteral("soon"), 3, 30 }, // the wrong type: the default
        { true, 3, 30 },
    };
    for (const Case &c : cases) {
        // The same value goes under both keys, so the two fields can differ only where each falls
        // back to its own default.
        m_services.defaults->setObject(c.stored, PrefKeyKeepAliveInterval);
        m_services.defaults->setObject(c.stored, PrefKeyResetInterval);
        QApplication::processEvents();
        EXPECT_EQ(keepalive->value(), c.keepaliveShown) << c.stored.toString().toStdString();
        EXPECT_EQ(reset->value(), c.resetShown) << c.stored.toString().toStdString();
        // A stored 0.25 shows as 1 but must remain 0.25; only an edit by the user may write to the
        // settings.
        EXPECT_EQ(m_services.defaults->objectForKey(PrefKeyResetInterval), c.stored) << "showing changed the setting";
    }
    // The field showed 2.5 earlier in the loop, so this checks that the decimals disappear again
    // with a whole number.
    EXPECT_EQ(keepalive->text(), QStringLiteral("3"));

    // The user cannot go below one minute.
    m_services.defaults->setObject(1.5, PrefKeyResetInterval);
    QApplication::processEvents();
    // Starting from 1.5, two steps down must end at 1.0: the lower limit stops them. Unlike merely
    // showing a value, this edit is stored.
    reset->stepDown();
    reset->stepDown();
    EXPECT_EQ(reset->value(), 1.0);
    EXPECT_EQ(m_services.defaults->doubleForKey(PrefKeyResetInterval), 1.0);
    EXPECT_EQ(reset->text(), QStringLiteral("1"));
}

TEST_F(SieveletPane, LooksAsReviewedInBothLanguages)
{
    testkit::useSnapshotLook();
    for (const testkit::SnapshotLanguage &language : testkit::kSnapshotLanguages) {
        // Lasts for one pass of the loop and is set before the pane is built, because the texts
        // are looked up during loading.
        testkit::ScopedEnvironment locale("LC_ALL", QByteArray(language.locale));
        // The old pane has to go before SetUp replaces the plug-in that created it.
        m_pane.reset();
        SetUp();
        const std::string snapshot = std::string("comment-filter/tests/snapshots/pane-") + language.name + ".png";
        EXPECT_TRUE(testkit::matchesImageSnapshot(testkit::snapshotOf(*m_pane->view(), testkit::kPaneSnapshotSize),
                                                  snapshot.c_str()));
    }
}

} // namespace
} // namespace varnhold
