// The loader against real and deliberately broken bundles.

#include "BuiltPlugins.h"
#include "NestedPropertyLists.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/PropertyList.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// A bundle whose Info.plist names `kitVersion` (none when invalid).
void makeBundle(const QString &folder, const QString &name, const QString &executable, const QString &library = {},
                const QVariant &kitVersion = qint64(kVarnholdKitVersion))
{
    const QString root = folder + QLatin1Char('/') + name + QStringLiteral(".plugin/Contents");
    // Made before anything is written, because QFile::copy does not create missing folders.
    QDir().mkpath(root + QStringLiteral("/Linux"));
    // The bundle's name doubles as its principal class, which is what lets Impostor disagree with
    // the library it holds.
    QVariantMap info { { QStringLiteral("CFBundleExecutable"), executable },
                       { QStringLiteral("NSPrincipalClass"), name } };
    // An invalid variant leaves the key out altogether. Other values go in with the type they
    // have, so a text stays a text.
    if (kitVersion.isValid())
        info.insert(QStringLiteral("VarnholdKitVersion"), kitVersion);
    writePropertyListFile(root + QStringLiteral("/Info.plist"), info);
    // The library is stored under the name that Info.plist gives, whatever its own file was
    // called. Without a library the bundle names an executable that is not there.
    if (!library.isEmpty())
        QFile::copy(library, root + QStringLiteral("/Linux/") + executable);
}

// The fixture library of another kit version writes here when any of its code runs.
QString loadMarker(const TemporaryProfile &profile)
{
    // The environment variable and the check at the end both take the path from here, so they
    // cannot drift apart.
    return profile.root() + QStringLiteral("/fixture-loaded");
}

// Fills a folder with one working bundle and ten broken ones and returns its path. Two tests rely
// on these numbers: a bundle added here also needs an entry in the expected reasons and a new
// count in the test of the plugins command.
QString brokenFolder(const TemporaryProfile &profile)
{
    const QString folder = profile.root() + QStringLiteral("/plugins");
    QDir().mkpath(folder);
    // The one good bundle shows that the refusals around it do not stop the loading of the rest.
    QFile::link(builtPluginsFolder() + QStringLiteral("/Rejoinly.plugin"), folder + QStringLiteral("/Rejoinly.plugin"));
    const QString fixtures = buildDir() + QStringLiteral("/test-fixtures/");
    makeBundle(folder, QStringLiteral("NoExecutable"), QStringLiteral("libNoExecutable.so"));
    makeBundle(folder, QStringLiteral("NoEntry"), QStringLiteral("libNoEntry.so"),
               fixtures + QStringLiteral("libFixtureNoEntry.so"));
    // Info.plist tells the other kit version: refused before the library is loaded.
    const QString otherKit = fixtures + QStringLiteral("libFixtureWrongKitVersion.so");
    // Three ways for Info.plist to fail on the version: another number, no number, and a text that
    // merely looks like one.
    makeBundle(folder, QStringLiteral("WrongVersion"), QStringLiteral("libWrongVersion.so"), otherKit, qint64(999));
    makeBundle(folder, QStringLiteral("NoKitVersion"), QStringLiteral("libNoKitVersion.so"), otherKit, QVariant());
    makeBundle(folder, QStringLiteral("TextKitVersion"), QStringLiteral("libTextKitVersion.so"), otherKit,
               QStringLiteral("1"));
    // Info.plist claims this kit, the library says otherwise: loaded, then refused.
    makeBundle(folder, QStringLiteral("LyingVersion"), QStringLiteral("libLyingVersion.so"), otherKit);
    // A value of megabytes is quoted cut.
    makeBundle(folder, QStringLiteral("Flood"), QString(5'000'000, QLatin1Char('x')));
    // Called without a library, for its folders and Info.plist; the write that follows puts plain
    // text where the shared library should be.
    makeBundle(folder, QStringLiteral("NotALibrary"), QStringLiteral("libNotALibrary.so"));
    writeFileAtomically(folder + QStringLiteral("/NotALibrary.plugin/Contents/Linux/libNotALibrary.so"), "just text");
    // Built by hand, since makeBundle would write a readable Info.plist. This one stops inside its
    // first key.
    QDir().mkpath(folder + QStringLiteral("/BadInfo.plugin/Contents"));
    writeFileAtomically(folder + QStringLiteral("/BadInfo.plugin/Contents/Info.plist"), "<plist><dict><key>");
    // A copy of a real bundle whose Info.plist names another class.
    makeBundle(folder, QStringLiteral("Impostor"), QStringLiteral("libRejoinly.so"),
               builtPluginsFolder() + QStringLiteral("/Rejoinly.plugin/Contents/Linux/libRejoinly.so"));
    return folder;
}

} // namespace

TEST(Loader, RefusesBrokenBundlesWithReasonsAndLoadsTheRest)
{
    TemporaryProfile profile;
    // Set before loading, because the fixture may run as soon as its library is opened.
    ScopedEnvironment marker("VARNHOLD_FIXTURE_LOADED_MARKER", QFile::encodeName(loadMarker(profile)));
    TestServices services;
    // The same services go to whichever plug-in asks. As result is declared after services, the
    // loaded plug-ins are destroyed before the services they were given.
    const LoadResult result = loadPlugins(brokenFolder(profile), [&](const QString &) { return services.services(); });
    ASSERT_EQ(result.plugins.size(), 1u);
    EXPECT_EQ(result.plugins[0].pluginName, QStringLiteral("Rejoinly"));

    // Keyed by the bundle's folder name, so the order of the refusals does not matter. The values
    // are parts of the reasons, not whole ones: for a library that cannot be loaded only the
    // beginning is checked.
    const std::map<QString, QString> expected = {
        { QStringLiteral("BadInfo.plugin"),
          QStringLiteral("Info.plist is missing or is not a readable property list") },
        { QStringLiteral("Impostor.plugin"),
          QStringLiteral("names principal class Impostor but the library provides Rejoinly") },
        { QStringLiteral("NoEntry.plugin"), QStringLiteral("missing entry point varnhold_plugin_kit_version") },
        { QStringLiteral("NoExecutable.plugin"),
          QStringLiteral("executable Contents/Linux/libNoExecutable.so is missing") },
        { QStringLiteral("NotALibrary.plugin"), QStringLiteral("cannot load") },
        { QStringLiteral("WrongVersion.plugin"),
          QStringLiteral("built against plug-in kit version 999; this viewer uses version %1")
              .arg(kVarnholdKitVersion) },
        { QStringLiteral("NoKitVersion.plugin"),
          QStringLiteral("Info.plist names no kit version (VarnholdKitVersion)") },
        { QStringLiteral("TextKitVersion.plugin"), QStringLiteral("VarnholdKitVersion is not an integer") },
        { QStringLiteral("LyingVersion.plugin"), QStringLiteral("built against plug-in kit version 999") },
        { QStringLiteral("Flood.plugin"), QStringLiteral("executable Contents/Linux/xxxx") },
    };
    ASSERT_EQ(result.refused.size(), expected.size());
    for (const RefusedBundle &refused : result.refused) {
        // The last part of the path, for example NoEntry.plugin.
        const QString name = refused.path.section(QLatin1Char('/'), -1);
        ASSERT_TRUE(expected.count(name)) << name.toStdString();
        EXPECT_TRUE(refused.reason.contains(expected.at(name)))
            << name.toStdString() << ": " << refused.reason.left(300).toStdString();
        // Flood names an executable of five million characters. The reason must quote only its
        // beginning, or the whole name would end up in the output.
        EXPECT_LT(refused.reason.size(), 300) << name.toStdString();
    }
    // Only the bundle whose Info.plist claims this kit ran code of the other one.
    QFile written(loadMarker(profile));
    // Opening fails if no fixture code ran at all, so this also shows that LyingVersion was really
    // loaded before it was refused.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("loaded\n"));
}

TEST(Loader, FirstFolderWinsOverABundleOfTheSameName)
{
    TemporaryProfile profile;
    TestServices services;
    const QString user = profile.root() + QStringLiteral("/user");
    const QString installed = profile.root() + QStringLiteral("/installed");
    // Only this folder has to be made here, as a link needs its folder to exist; makeBundle
    // creates the other one.
    QDir().mkpath(user);
    QFile::link(builtPluginsFolder() + QStringLiteral("/Rejoinly.plugin"), user + QStringLiteral("/Rejoinly.plugin"));
    // Were it loaded, this one would be refused.
    makeBundle(installed, QStringLiteral("Rejoinly"), QStringLiteral("libMissing.so"));
    QFile::link(builtPluginsFolder() + QStringLiteral("/Sievelets.plugin"),
                installed + QStringLiteral("/Sievelets.plugin"));

    // The folders are searched in the order given. The last one does not exist, which must be
    // passed over without a refusal.
    const LoadResult result = loadPlugins(QStringList { user, installed, profile.root() + QStringLiteral("/absent") },
                                          [&](const QString &) { return services.services(); });
    // The second Rejoinly has no executable, so an empty list shows that it was skipped by name
    // and not tried and refused.
    EXPECT_TRUE(result.refused.empty());
    ASSERT_EQ(result.plugins.size(), 2u);
    // The path is the one inside the user folder, not the target of the link.
    EXPECT_EQ(result.plugins[0].bundle->bundlePath(), user + QStringLiteral("/Rejoinly.plugin"));
    EXPECT_EQ(result.plugins[1].pluginName, QStringLiteral("Sievelets"));
}

TEST(Loader, PluginsCommandListsLoadedAndRefusedBundles)
{
    TemporaryProfile profile;
    ScopedEnvironment marker("VARNHOLD_FIXTURE_LOADED_MARKER", QFile::encodeName(loadMarker(profile)));
    const ProgramRun run = runProgram(
        varnholdProgram(), { QStringLiteral("plugins"), QStringLiteral("--plugins"), brokenFolder(profile) });
    // Refused bundles do not make the command fail: it exits with 0 although ten of them are
    // listed.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString out = QString::fromUtf8(run.out);
    // The spacing and the order of the lines are part of the check, so a change to the listing's
    // layout has to be made here too.
    EXPECT_TRUE(out.contains(QStringLiteral("Rejoinly\n  name:    Rejoinly processor at owner\n  version: 0.1\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("  pane:    Rejoinly"))) << out.toStdString();
    // The space after the word keeps the count to the listing's own entries, one for each broken
    // bundle.
    EXPECT_EQ(out.count(QStringLiteral("refused ")), 10) << out.toStdString();
    // Said once, in the listing.
    EXPECT_FALSE(run.err.contains("refused")) << run.err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("built against plug-in kit version 999"))) << out.toStdString();
}

TEST(Loader, RefusesAnInfoPlistNestedTooDeeplyWithTheReason)
{
    TemporaryProfile profile;
    TestServices services;
    const QString folder = profile.path(QStringLiteral("plugins"));
    // The same depth in the XML and in the binary form of a property list, 50000 levels against a
    // limit of 256. A reader that simply recursed could run out of stack here, so the limit has to
    // hold in both forms.
    for (const auto &[name, bytes] :
         { std::pair { "DeepXml", nestedArraysXml(50000) }, std::pair { "DeepBinary", nestedArraysBinary(50000) } }) {
        const QString contents = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".plugin/Contents");
        // Nothing here creates the bundle's folders first; the test relies on writeFileAtomically
        // to do that. Info.plist is the only file in the bundle, as the refusal comes before an
        // executable is looked for.
        ASSERT_TRUE(writeFileAtomically(contents + QStringLiteral("/Info.plist"), bytes));
    }
    const LoadResult result = loadPlugins(folder, [&](const QString &) { return services.services(); });
    EXPECT_TRUE(result.plugins.empty());
    // Each form must be refused on its own, with the depth as the reason and not merely as an
    // unreadable file.
    ASSERT_EQ(result.refused.size(), 2u);
    for (const RefusedBundle &refused : result.refused)
        EXPECT_TRUE(refused.reason.contains(QStringLiteral("nested deeper than 256 levels")))
            << refused.reason.toStdString();
}
