#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"

#include "NestedPropertyLists.h"
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/PropertyList.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

using varnhold::testkit::ScopedEnvironment;

std::shared_ptr<Bundle> rejoinly()
{
    return Bundle::open(varnhold::testkit::builtPluginsFolder() + QStringLiteral("/Rejoinly.plugin"));
}

} // namespace

TEST(Bundle, FindsResourcesByNameAndType)
{
    auto bundle = rejoinly();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->principalClassName(), QStringLiteral("Rejoinly"));
    EXPECT_TRUE(bundle->executablePath().endsWith(QLatin1String("Contents/Linux/libRejoinly.so")));
    EXPECT_TRUE(bundle->pathForResource(QStringLiteral("RejoinlyDefaults"), QStringLiteral("plist")));
    EXPECT_TRUE(bundle->pathForResource(QStringLiteral("Rejoinly"), QStringLiteral("png")));
    EXPECT_FALSE(bundle->pathForResource(QStringLiteral("Missing"), QStringLiteral("png")));
    // A name cannot reach outside the resource folder.
    EXPECT_FALSE(bundle->pathForResource(QStringLiteral("../Info"), QStringLiteral("plist")));
    EXPECT_TRUE(bundle->resourceNames().contains(QStringLiteral("RejoinlyPreferencesView.ui")));
    EXPECT_FALSE(Bundle::open(QStringLiteral("/nonexistent/X.plugin")));
}

TEST(Bundle, LocalisedTextFollowsTheLanguageAndFallsBackToTheKey)
{
    auto bundle = rejoinly();
    ASSERT_TRUE(bundle);
    const QString table = QStringLiteral("RejoinlyPreference");
    struct Case {
        const char *lang;
        const char *expected;
    } cases[] = {
        { "ja_JP.UTF-8", "自動応答" },
        { "en_US.UTF-8", "Auto Reply" },
        { "fr_FR.UTF-8", "Auto Reply" }, // no French table: English
        { "C.UTF-8", "Auto Reply" },
    };
    ScopedEnvironment noAll("LC_ALL", std::nullopt), noMessages("LC_MESSAGES", std::nullopt),
        noLanguage("LANGUAGE", std::nullopt);
    for (const Case &c : cases) {
        ScopedEnvironment lang("LANG", QByteArray(c.lang));
        EXPECT_EQ(bundle->localizedString(QStringLiteral("PreferenceTitle"), QString(), table),
                  QString::fromUtf8(c.expected))
            << c.lang;
    }
    ScopedEnvironment lang("LANG", QByteArray("ja_JP.UTF-8"));
    EXPECT_EQ(bundle->localizedString(QStringLiteral("NoSuchKey"), QString(), table), QStringLiteral("NoSuchKey"));
    EXPECT_EQ(bundle->localizedString(QStringLiteral("NoSuchKey"), QStringLiteral("fallback"), table),
              QStringLiteral("fallback"));
    EXPECT_EQ(bundle->localizedString(QStringLiteral("PreferenceTitle"), QString(), QStringLiteral("NoTable")),
              QStringLiteral("PreferenceTitle"));
}

TEST(Bundle, ExecutableMustStayInsideTheBundle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Evil.plugin"));
    QDir().mkpath(path + QStringLiteral("/Contents/Linux"));
    ASSERT_TRUE(
        writePropertyListFile(path + QStringLiteral("/Contents/Info.plist"),
                              QVariantMap { { QStringLiteral("CFBundleExecutable"), QStringLiteral("../../x.so") } }));
    auto bundle = Bundle::open(path);
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->infoDictionaryReadable());
    EXPECT_TRUE(bundle->executablePath().isEmpty());
}

TEST(Bundle, ADefaultsFileNestedTooDeeplyIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Deep.plugin"));
    ASSERT_TRUE(writeFileAtomically(path + QStringLiteral("/Contents/Resources/DeepDefaults.plist"),
                                    testkit::nestedArraysBinary(50000)));
    auto bundle = Bundle::open(path);
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(readDefaultsResource(bundle.get(), QStringLiteral("DeepDefaults")));
}
