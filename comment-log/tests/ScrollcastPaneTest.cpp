// The comment log's pane, offscreen: texts from the strings tables in both languages, the
// spin box tied to "ScrollcastMaxComments", and the viewer showing it by its id.

#include "Application.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/ui/ViewController.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTranslator>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

// Loads the built Scrollcast bundle, lets its pane class build the real widgets, and compares what
// they show with the bundle's own strings table. The fixture's tests work on a pane, plugin and
// services made anew for each test. The pane is driven from both sides: through the spin box, and
// through the defaults behind it. Languages are covered by reading the two tables directly, by
// rebuilding the pane under another locale for an image comparison, and by running the viewer as a
// separate process, which needs no fixture.
const QString kTable = QStringLiteral("ScrollcastPreference");
const QString kMaxKey = QStringLiteral("ScrollcastMaxComments");
// Checked in both tables by BothLanguagesHaveEveryText. The loop there sees just this list, so a
// key the pane starts to use has to be added here too.
const char *const kKeys[] = { "PreferenceTitle",   "BoxCommentLog",   "MaxComments",           "MaxCommentsAll",
                              "MaxCommentsSuffix", "MaxCommentsHelp", "MaxCommentsOverlayHelp" };

class ScrollcastPane : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testkit::ensureApplication(); }

    // Goes from plugin to pane class to pane and stops at the first null, since each step
    // dereferences the one before. LooksAsReviewedInBothLanguages calls it a second time to
    // rebuild the pane, so it has to work on a fixture that is already filled.
    void SetUp() override
    {
        m_plugin = testkit::loadBuiltPlugin(QStringLiteral("Scrollcast"), m_services.services());
        ASSERT_TRUE(m_plugin.instance);
        const PreferencePaneClass *paneClass = m_plugin.instance->pluginPreferenceClassName();
        ASSERT_TRUE(paneClass);
        m_pane = paneClass->create(*m_plugin.instance->nibName(), m_plugin.bundle, m_services.services());
        ASSERT_TRUE(m_pane && m_pane->view());
        ASSERT_TRUE(m_pane->layoutLoaded());
    }

    // Looked up at call time, so the expectations follow the current language instead of fixed
    // wording. An equal text does not prove that a translation exists; BothLanguagesHaveEveryText
    // covers that.
    QString text(const char *key) const
    {
        return m_plugin.bundle->localizedString(QString::fromLatin1(key), {}, kTable);
    }
    // Searches the whole widget tree by object name. Null comes back when either the name or the
    // type differs, so the tests assert the result before they use it.
    template<class T> T *control(const char *name) { return m_pane->view()->findChild<T *>(QString::fromLatin1(name)); }

    // Members are destroyed from the last to the first: the pane goes before the plugin that made
    // it, and the plugin before the services both were given.
    testkit::TestServices m_services;
    LoadedPlugin m_plugin;
    std::unique_ptr<PreferencePane> m_pane;
};

TEST_F(ScrollcastPane, DescribesItselfAndShowsItsTexts)
{
    EXPECT_EQ(m_pane->preferenceIdentifier(), QStringLiteral("Scrollcast"));
    EXPECT_EQ(m_pane->preferenceTitle(), text("PreferenceTitle"));
    EXPECT_FALSE(m_pane->preferenceIcon().isNull());
    auto *box = control<QGroupBox>("boxCommentLog");
    auto *label = control<QLabel>("labelMaxComments");
    auto *help = control<QLabel>("labelMaxCommentsHelp");
    auto *overlayHelp = control<QLabel>("labelMaxCommentsOverlayHelp");
    auto *spin = control<QSpinBox>("spinMaxComments");
    ASSERT_TRUE(box && label && help && overlayHelp && spin);
    EXPECT_EQ(box->title(), text("BoxCommentLog"));
    EXPECT_EQ(label->text(), text("MaxComments"));
    EXPECT_EQ(help->text(), text("MaxCommentsHelp"));
    EXPECT_TRUE(help->wordWrap());
    EXPECT_EQ(overlayHelp->text(), text("MaxCommentsOverlayHelp"));
    // QSpinBox shows this text in place of the number while the value is at its minimum.
    EXPECT_EQ(spin->specialValueText(), text("MaxCommentsAll"));
    EXPECT_EQ(spin->suffix(), text("MaxCommentsSuffix"));
}

TEST_F(ScrollcastPane, BothLanguagesHaveEveryText)
{
    for (const QString &language : { QStringLiteral("ja"), QStringLiteral("en") }) {
        QTranslator table;
        // Loads the table file by name, such as ScrollcastPreference_ja, so neither language
        // depends on the locale the test runs under.
        ASSERT_TRUE(table.load(kTable + QLatin1Char('_') + language, m_plugin.bundle->resourcePath()));
        for (const char *key : kKeys)
            EXPECT_FALSE(table.translate("ScrollcastPreference", key).isEmpty())
                << language.toStdString() << ": " << key;
    }
}

TEST_F(ScrollcastPane, TheSpinBoxShowsAllForZeroAndStoresANumber)
{
    auto *spin = control<QSpinBox>("spinMaxComments");
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->value(), 1000); // the bundle's default
    spin->setValue(500);
    EXPECT_EQ(m_services.defaults->integerForKey(kMaxKey), 500);
    // Only contained, not equal, because text() includes the suffix.
    EXPECT_TRUE(spin->text().contains(QStringLiteral("500")));
    // The other direction: a value stored from outside has to reach a pane that is already open.
    m_services.defaults->setInteger(0, kMaxKey);
    EXPECT_EQ(spin->value(), 0);
    // Zero is the minimum, so the special text replaces the number and the suffix as well.
    EXPECT_EQ(spin->text(), text("MaxCommentsAll"));
}

TEST(ScrollcastPaneInTheViewer, ThePreferencesCommandShowsItInBothLanguages)
{
    testkit::TemporaryProfile profile;
    const QString plugins = testkit::pluginFolderWith(profile.root(), { QStringLiteral("Scrollcast") });
    for (const char *language : { "ja_JP.UTF-8", "en_US.UTF-8" }) {
        const QString shot = profile.path(QStringLiteral("pane-%1.png").arg(QLatin1String(language)));
        // LC_ALL outranks LANG. Setting both keeps an inherited value from choosing the language,
        // and both have to be in place before the viewer starts.
        const testkit::ScopedEnvironment lang("LANG", QByteArray(language));
        const testkit::ScopedEnvironment all("LC_ALL", QByteArray(language));
        const auto run = testkit::runProgram(testkit::varnholdProgram(),
                                             { QStringLiteral("preferences"), QStringLiteral("--pane"),
                                               QStringLiteral("Scrollcast"), QStringLiteral("--screenshot"), shot,
                                               QStringLiteral("--plugins"), plugins });
        EXPECT_EQ(run.exitCode, 0) << language << ": " << run.err.constData();
        // The image is null when the file is missing or unreadable, so this also catches a run
        // that exits with 0 but leaves no screenshot.
        const QImage image(shot);
        EXPECT_FALSE(image.isNull()) << language;
        EXPECT_GT(image.width(), 200) << language;
    }
}

TEST_F(ScrollcastPane, LooksAsReviewedInBothLanguages)
{
    testkit::useSnapshotLook();
    for (const testkit::SnapshotLanguage &language : testkit::kSnapshotLanguages) {
        testkit::ScopedEnvironment locale("LC_ALL", QByteArray(language.locale));
        // SetUp replaces m_plugin before it replaces m_pane, so the old pane has to go first. The
        // locale is set above because the new pane takes its texts while it is built.
        m_pane.reset();
        SetUp();
        const std::string snapshot = std::string("comment-log/tests/snapshots/pane-") + language.name + ".png";
        EXPECT_TRUE(testkit::matchesImageSnapshot(testkit::snapshotOf(*m_pane->view(), testkit::kPaneSnapshotSize),
                                                  snapshot.c_str()));
    }
}

} // namespace
} // namespace varnhold
