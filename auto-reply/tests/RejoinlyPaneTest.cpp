/*
 * Tests the preference pane of the built plug-in with real widgets and a test settings store.
 * OpenPane loads the plug-in under a chosen locale and creates its pane; the tests then find
 * controls by object name and check texts, settings, enabled states and positions. One test builds
 * its pane from a bundle copy without strings tables, and the last compares pictures of the whole
 * pane.
 */
#include "Application.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/ui/ColorPopUpButton.h>
#include <varnhold/ui/ViewController.h>

#include <QDir>
#include <QFile>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

void app()
{
    testkit::ensureApplication();
}

// The built plug-in's pane in a language.
struct OpenPane {
    explicit OpenPane(const char *locale)
        : language("LC_ALL", QByteArray(locale))
    {
        // Qt needs the application object before the first widget is created.
        app();
        plugin = loadBuiltPlugin(QStringLiteral("Rejoinly"), services.services());
        const PreferencePaneClass *paneClass = plugin.instance->pluginPreferenceClassName();
        // The dereference relies on the plug-in naming a layout, which it does with a fixed
        // string.
        pane = paneClass->create(*plugin.instance->nibName(), plugin.bundle, services.services());
    }
    // Gives null when the view has no control of that name, so callers that may meet a missing one
    // must check first.
    QWidget *control(const char *name) const { return pane->view()->findChild<QWidget *>(QString::fromLatin1(name)); }

    // The language for the pane's whole life, then the one before.
    const testkit::ScopedEnvironment language;
    TestServices services;
    LoadedPlugin plugin;
    // Declared last and so destroyed first: the pane goes while the plug-in that made it, the
    // services and the language are still there.
    std::unique_ptr<PreferencePane> pane;
};

// The three kinds of control keep their text in different properties, so the widget's type decides
// which one is read.
QString textOf(QWidget *w)
{
    if (auto *box = qobject_cast<QGroupBox *>(w))
        return box->title();
    if (auto *check = qobject_cast<QCheckBox *>(w))
        return check->text();
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    // A null widget ends up here too, since qobject_cast turns null into null. The empty text then
    // fails the caller's check.
    return {};
}

} // namespace

// Goes through the pane in Japanese: first the texts, then the values shown from the store, then
// edits made in the controls, and last a change made in the store.
TEST(RejoinlyPane, EveryLabelledControlGetsItsTextAndControlsEditTheirSettings)
{
    OpenPane open("ja_JP.UTF-8");
    const std::unique_ptr<PreferencePane> &pane = open.pane;
    TestServices &services = open.services;
    EXPECT_EQ(pane->preferenceIdentifier(), QStringLiteral("Rejoinly"));
    EXPECT_EQ(pane->preferenceTitle(), QStringLiteral("自動応答"));
    EXPECT_FALSE(pane->preferenceIcon().isNull());

    QWidget *view = pane->view();
    // Stops the test at once if the layout is missing, because the lookups below depend on its
    // controls.
    ASSERT_TRUE(pane->layoutLoaded());
    struct Labelled {
        const char *outlet;
        const char *key;
        const char *japanese; // checked where given
    };
    const Labelled labelled[] = {
        { "boxWelcomeMessage", "BoxWelcomeMessage", "初コメントへの挨拶" },
        { "chkboxRejoinlyFirstComment", "RejoinlyFirstComment", "初コメントに挨拶する" },
        { "chkboxMessageOnlyHandledUser", "MessageOnlyHandledUser", nullptr },
        { "labelRejoinlyColor", "RejoinlyColor", nullptr },
        { "labelWelcomeVIPName", "WelcomeVIPName", nullptr },
        { "labelMessageToNewbie", "MessageToNewbie", nullptr },
        { "labelMeaageToRepeater", "MeaageToRepeater", nullptr },
        { "boxNGMessage", "BoxNGMessage", nullptr },
        { "chkboxNotifyNGMessage", "NotifyNGMessage", nullptr },
        { "labelNGColor", "NGColor", nullptr },
        { "labelNGMessageVIPName", "NGMessageVIPName", nullptr },
        { "labelNGMessageContents", "NGMessageContents", "お知らせの文：" },
    };
    for (const Labelled &l : labelled) {
        QWidget *control = view->findChild<QWidget *>(QString::fromLatin1(l.outlet));
        ASSERT_TRUE(control) << l.outlet;
        const QString text = textOf(control);
        EXPECT_FALSE(text.isEmpty()) << l.outlet;
        // A text missing from the table shows as its key, so a label equal to its key was not
        // translated.
        EXPECT_NE(text, QString::fromLatin1(l.key)) << l.outlet << " was not localised";
        if (l.japanese) {
            EXPECT_EQ(text, QString::fromUtf8(l.japanese)) << l.outlet;
        }
    }

    // Shows the stored values...
    auto *onlyHandled = view->findChild<QCheckBox *>(QStringLiteral("chkboxMessageOnlyHandledUser"));
    auto *color = view->findChild<ColorPopUpButton *>(QStringLiteral("popupWelcomeColor"));
    auto *ngMessage = view->findChild<QLineEdit *>(QStringLiteral("txtfldNGMessage"));
    EXPECT_FALSE(onlyHandled->isChecked());
    // The popup shows a translated name but stores a colour word: "緑" on screen is "green" in the
    // settings.
    EXPECT_EQ(color->currentText(), QStringLiteral("緑"));
    EXPECT_EQ(color->colorWord(), QStringLiteral("green"));
    EXPECT_EQ(ngMessage->text(), services.defaults->stringForKey(QStringLiteral("RejoinlyNGAnnounceMessage")));
    // ...and stores a change at once.
    onlyHandled->click();
    EXPECT_TRUE(services.defaults->boolForKey(QStringLiteral("RejoinlyReplyOnlyHaveHandleUser")));
    color->setCurrentIndex(color->findText(QStringLiteral("紫")));
    // setCurrentIndex alone doesn't emit activated, which Qt keeps for a choice made by the user.
    // The test sends it to imitate that choice.
    emit color->activated(color->currentIndex());
    EXPECT_EQ(services.defaults->stringForKey(QStringLiteral("RejoinlyWelcomeColor")), QStringLiteral("purple"));
    ngMessage->setFocus();
    // With everything selected, insert replaces the old template instead of adding to it.
    ngMessage->selectAll();
    ngMessage->insert(QStringLiteral("#no# NG"));
    emit ngMessage->textEdited(ngMessage->text());
    EXPECT_EQ(services.defaults->stringForKey(QStringLiteral("RejoinlyNGAnnounceMessage")), QStringLiteral("#no# NG"));
    // A change from elsewhere reaches the control.
    services.defaults->setBool(false, QStringLiteral("RejoinlyReplyFirstComment"));
    // Lets pending events run, so that an update delivered through the event loop has arrived
    // before the check.
    QApplication::processEvents();
    EXPECT_FALSE(view->findChild<QCheckBox *>(QStringLiteral("chkboxRejoinlyFirstComment"))->isChecked());
}

// Covers a bundle that exists but has no translations, unlike the case where the pane has no
// bundle at all.
TEST(RejoinlyPane, MissingTextsShowTheirKeys)
{
    app();
    const testkit::ScopedEnvironment language("LC_ALL", QByteArray("ja_JP.UTF-8"));
    TestServices services;
    // The code comes from the complete plug-in; only the bundle handed to the pane further down is
    // the reduced copy.
    LoadedPlugin plugin = loadBuiltPlugin(QStringLiteral("Rejoinly"), services.services());
    // A bundle copy without its strings tables: every text shows its key.
    TemporaryProfile profile;
    const QString copy = profile.root() + QStringLiteral("/Rejoinly.plugin");
    // QFile::copy doesn't create folders, so the target must exist first.
    QDir().mkpath(copy + QStringLiteral("/Contents/Resources"));
    for (const QString &name : plugin.bundle->resourceNames()) {
        // The strings tables are the .qm files. Everything else is copied, so that the layout
        // still loads and only the texts are missing.
        if (!name.endsWith(QLatin1String(".qm")))
            QFile::copy(plugin.bundle->resourcePath() + QLatin1Char('/') + name,
                        copy + QStringLiteral("/Contents/Resources/") + name);
    }
    auto bundle = Bundle::open(copy);
    auto pane = plugin.instance->pluginPreferenceClassName()->create(QStringLiteral("RejoinlyPreferencesView"), bundle,
                                                                     services.services());
    EXPECT_EQ(pane->preferenceTitle(), QStringLiteral("PreferenceTitle"));
    QWidget *view = pane->view();
    // Checks one group box and one label, whose texts are set by localize; the title above takes
    // its own way through preferenceTitle.
    EXPECT_EQ(view->findChild<QGroupBox *>(QStringLiteral("boxNGMessage"))->title(), QStringLiteral("BoxNGMessage"));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("labelMeaageToRepeater"))->text(),
              QStringLiteral("MeaageToRepeater"));
}

// Each switch is turned off in turn to see that its own fields follow, then the pane is shown to
// compare positions.
TEST(RejoinlyPane, ControlsUnderASwitchAreDisabledWhileItIsOffAndFieldsLineUp)
{
    OpenPane open("ja_JP.UTF-8");
    QWidget *view = open.pane->view();
    auto control = [&open](const char *name) { return open.control(name); };
    const std::pair<const char *, std::vector<const char *>> switches[] = {
        { "chkboxRejoinlyFirstComment",
          { "chkboxMessageOnlyHandledUser", "popupWelcomeColor", "txtfldWelcomeVIPName", "txtfldNewbieMessage",
            "txtfldKnownUserMessage" } },
        { "chkboxNotifyNGMessage", { "popupNGMessageColor", "txtfldNGVIPName", "txtfldNGMessage" } },
    };
    for (const auto &[switchName, dependents] : switches) {
        auto *toggle = qobject_cast<QCheckBox *>(control(switchName));
        // Both switches must start on, since the click below is meant to turn them off. The null
        // check also guards the calls that follow.
        ASSERT_TRUE(toggle && toggle->isChecked()) << switchName;
        for (const char *name : dependents)
            EXPECT_TRUE(control(name)->isEnabled()) << name;
        toggle->click();
        QApplication::processEvents();
        for (const char *name : dependents)
            EXPECT_FALSE(control(name)->isEnabled()) << name << " while " << switchName << " is off";
        // The switch must not disable itself, or it could not be turned on again.
        EXPECT_TRUE(toggle->isEnabled());
    }

    view->resize(700, 500);
    // Positions are read only after the view has a size and has been shown, because the layout
    // places the controls then.
    view->show();
    QApplication::processEvents();
    // Mapped to the view because x() alone is relative to the parent widget, and the compared
    // controls may have different parents.
    auto left = [view, &control](const char *name) { return control(name)->mapTo(view, QPoint()).x(); };
    EXPECT_EQ(left("popupWelcomeColor"), left("popupNGMessageColor"));
    EXPECT_EQ(left("txtfldKnownUserMessage"), left("txtfldNGMessage"));
    // Labels end where their fields begin, right-aligned.
    auto *label = qobject_cast<QLabel *>(control("labelNGColor"));
    // Tested as a bit, since the alignment value can hold a vertical flag as well.
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
}

TEST(RejoinlyPane, PlaceholdersAreExplainedAndJapaneseTextsUseJapanesePunctuation)
{
    app();
    // Each pass opens a new pane, so its texts are looked up under that pass's locale.
    for (const char *locale : { "ja_JP.UTF-8", "en_US.UTF-8" }) {
        OpenPane open(locale);
        const std::pair<const char *, const char *> explained[] = {
            { "txtfldNewbieMessage", "#user#" }, { "txtfldKnownUserMessage", "#user#" },
            { "txtfldNGMessage", "#no#" },       { "labelWelcomePlaceholders", "#user#" },
            { "labelNGPlaceholders", "#no#" },
        };
        for (const auto &[name, placeholder] : explained) {
            QWidget *widget = open.control(name);
            ASSERT_TRUE(widget) << name;
            auto *label = qobject_cast<QLabel *>(widget);
            // A label explains the placeholder in its own text, an input field in its tool tip.
            const QString text = label ? label->text() : widget->toolTip();
            EXPECT_TRUE(text.contains(QString::fromLatin1(placeholder)))
                << locale << ": " << name << " says " << text.toStdString();
        }
    }

    TestServices services;
    LoadedPlugin plugin = loadBuiltPlugin(QStringLiteral("Rejoinly"), services.services());
    // Reads the Japanese table directly, without a pane, to look at the raw translations.
    QTranslator japanese;
    ASSERT_TRUE(japanese.load(QStringLiteral("RejoinlyPreference_ja"), plugin.bundle->resourcePath()));
    for (const char *key : { "RejoinlyColor", "WelcomeVIPName", "MessageToNewbie", "MeaageToRepeater", "NGColor",
                             "NGMessageVIPName", "NGMessageContents", "WelcomePlaceholders", "NGPlaceholders" }) {
        const QString text = japanese.translate("RejoinlyPreference", key);
        // translate returns an empty string for a key that the table lacks, so this also catches a
        // missing entry.
        EXPECT_FALSE(text.isEmpty()) << key;
        // Only the ASCII colon is refused; "お知らせの文：" passes because its colon is full-width.
        EXPECT_FALSE(text.contains(QLatin1Char(':'))) << key << ": " << text.toStdString();
    }
}

TEST(RejoinlyPane, LooksAsReviewedInBothLanguages)
{
    app();
    // Set before the panes are created, so that they are built with the look the pictures expect.
    useSnapshotLook();
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        OpenPane open(language.locale);
        // One picture per language, told apart by the language's name in the file name.
        const std::string snapshot = std::string("auto-reply/tests/snapshots/pane-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*open.pane->view(), kPaneSnapshotSize), snapshot.c_str()));
    }
}
