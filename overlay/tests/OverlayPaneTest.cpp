// The overlay's pane, offscreen: its texts in both languages, the address with its token,
// copy and preview, and the look of the pane as reviewed.

#include "Overlay.h"
#include "OverlaySettings.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TestServices.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/ViewController.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

// Used both as the table name for localizedString and as the start of the translation files'
// names, as in OverlayPreference_ja.
const QString kTable = QStringLiteral("OverlayPreference");
// 32 characters, the least overlayToken accepts, so the stored token is kept and the tests can
// predict the address.
const QByteArray kToken = "ffeeddccbbaa99887766554433221100";
// The texts looked up in each language. A key missing from this list is not checked, so a new text
// of the pane has to be added here as well.
const char *const kKeys[] = { "PreferenceTitle",
                              "BoxServing",
                              "Enabled",
                              "Port",
                              "PortFree",
                              "URL",
                              "CopyURL",
                              "OpenPage",
                              "StatusOff",
                              "StatusServing",
                              "StatusStarting",
                              "StatusProblem",
                              "BoxComments",
                              "OwnerConnection",
                              "ListenerConnection",
                              "ReplacedTexts",
                              "ShowHandles",
                              "ShowOwnComments",
                              "BoxLook",
                              "Layout",
                              "ChatList",
                              "Scrolling",
                              "Font",
                              "FontSize",
                              "PixelSuffix",
                              "TextColor",
                              "OutlineColor",
                              "ColorHelp",
                              "Duration",
                              "SecondsSuffix",
                              "MaxOnScreen",
                              "CommentsSuffix" };

// Loads the built plug-in and creates its pane afresh for each test, on services of its own, so a
// setting changed in one test does not show in the next.
class OverlayPane : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testkit::ensureApplication(); }

    void SetUp() override
    {
        // Stored before the plug-in is loaded, so that it finds this token instead of making a
        // random one.
        m_services.defaults->setString(QString::fromLatin1(kToken), PrefKeyOverlayToken);
        m_plugin = testkit::loadBuiltPlugin(QStringLiteral("Overlay"), m_services.services());
        ASSERT_TRUE(m_plugin.instance);
        const PreferencePaneClass *paneClass = m_plugin.instance->pluginPreferenceClassName();
        ASSERT_TRUE(paneClass);
        m_pane = paneClass->create(*m_plugin.instance->nibName(), m_plugin.bundle, m_services.services());
        ASSERT_TRUE(m_pane && m_pane->view());
        ASSERT_TRUE(m_pane->layoutLoaded());
    }

    // Expected texts come from the plug-in's own table, so the tests compare with what it ships
    // and not with wording repeated here.
    QString text(const char *key) const
    {
        return m_plugin.bundle->localizedString(QString::fromLatin1(key), {}, kTable);
    }
    // Finds a widget by its object name. The result is null when the name is absent or belongs to
    // a widget of another type, hence the checks before use.
    template<class T> T *control(const char *name) { return m_pane->view()->findChild<T *>(QString::fromLatin1(name)); }

    // Members are destroyed from the last to the first: the pane goes before the plug-in whose
    // code made it, and both before the services they were given.
    testkit::TestServices m_services;
    LoadedPlugin m_plugin;
    std::unique_ptr<PreferencePane> m_pane;
};

TEST_F(OverlayPane, BothLanguagesHaveEveryText)
{
    EXPECT_EQ(m_pane->preferenceIdentifier(), QStringLiteral("Overlay"));
    EXPECT_FALSE(m_pane->preferenceIcon().isNull());
    for (const QString &language : { QStringLiteral("ja"), QStringLiteral("en") }) {
        // The files are loaded directly, not through the bundle's choice of language, so both are
        // checked whatever language the test runs in. A key without a translation gives an empty
        // string.
        QTranslator table;
        ASSERT_TRUE(table.load(kTable + QLatin1Char('_') + language, m_plugin.bundle->resourcePath()));
        for (const char *key : kKeys)
            EXPECT_FALSE(table.translate("OverlayPreference", key).isEmpty()) << language.toStdString() << ": " << key;
        // The menu title and the warning are in a second table, with a context of its own.
        QTranslator menu;
        ASSERT_TRUE(menu.load(QStringLiteral("Overlay_") + language, m_plugin.bundle->resourcePath()));
        for (const char *key : { "OverlayMenuTitle", "ListenFailedWarning" })
            EXPECT_FALSE(menu.translate("Overlay", key).isEmpty()) << language.toStdString() << ": " << key;
    }
}

TEST_F(OverlayPane, ShowsTheAddressToCopyAndOpensThePageWhileServing)
{
    auto *url = control<QLineEdit>("fieldURL");
    auto *copy = control<QPushButton>("btnCopyURL");
    auto *open = control<QPushButton>("btnOpenPage");
    auto *status = control<QLabel>("labelStatus");
    ASSERT_TRUE(url && copy && open && status);
    // With the overlay off, the field shows the configured port. Nothing here has set one, so 4610
    // is the default.
    EXPECT_EQ(url->text(), overlayUrl(4610, kToken));
    EXPECT_EQ(status->text(), text("StatusOff"));
    EXPECT_FALSE(open->isEnabled());

    // Set before the overlay is switched on, so that the server takes a free port and not 4610,
    // which another program may hold.
    m_services.defaults->setInteger(0, PrefKeyOverlayPort);
    EXPECT_EQ(control<QSpinBox>("spinPort")->text(), text("PortFree"));
    m_services.defaults->setBool(true, PrefKeyOverlayEnabled);
    // The pane looks at the server's state now and then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, 10'000));
    // The address published by the running plug-in holds the port really taken; the setting still
    // says 0.
    const QString serving = m_services.application->restoreValueForKey(Overlay::kServingUrlKey).toString();
    EXPECT_TRUE(serving.startsWith(QLatin1String("http://127.0.0.1:"))) << serving.toStdString();
    EXPECT_FALSE(serving.startsWith(QLatin1String("http://127.0.0.1:0/")));
    EXPECT_EQ(url->text(), serving);
    EXPECT_EQ(status->text(), text("StatusServing"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), serving);
    open->click();
    // Comparing whole lists also shows that one click opened the page once.
    EXPECT_EQ(m_services.workspace->openedURLs(), QStringList { serving });
}

TEST_F(OverlayPane, LooksAsReviewedInBothLanguages)
{
    testkit::useSnapshotLook();
    for (const testkit::SnapshotLanguage &language : testkit::kSnapshotLanguages) {
        testkit::ScopedEnvironment locale("LC_ALL", QByteArray(language.locale));
        // The pane made by the fixture dates from before the locale was set. It is dropped first,
        // because SetUp replaces the plug-in it came from, and SetUp then builds a new one whose
        // texts follow LC_ALL.
        m_pane.reset();
        SetUp();
        // One picture for each language, so a language added to kSnapshotLanguages needs its own
        // file.
        const std::string snapshot = std::string("overlay/tests/snapshots/pane-") + language.name + ".png";
        EXPECT_TRUE(testkit::matchesImageSnapshot(testkit::snapshotOf(*m_pane->view(), testkit::kPaneSnapshotSize),
                                                  snapshot.c_str()));
    }
}

} // namespace
} // namespace varnhold
