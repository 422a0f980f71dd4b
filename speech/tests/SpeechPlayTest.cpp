// End to end: the example played with only the Speech bundle on the null backend, in
// Japanese, against its reviewed transcript; the user's dictionary ends as it began.

#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"

#include <varnhold/foundation/PropertyList.h>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

TEST(SpeechPlay, ExampleMatchesItsReviewedTranscript)
{
    TemporaryProfile profile;
    ScopedEnvironment language("LC_ALL", QByteArray("ja_JP.UTF-8"));
    ScopedEnvironment languages("LANGUAGE", std::nullopt);
    const ProgramRun run = playScript(sourceDir() + QStringLiteral("/examples/speech.jsonl"),
                                      pluginFolderWith(profile.root(), { QStringLiteral("Speech") }),
                                      { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(matchesSnapshot(run.out, "speech/tests/snapshots/speech.transcript"));

    const auto saved = readPropertyListFile(profile.path("home/.local/share/Varnhold/learning.plist"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->toMap().contains(QStringLiteral("デモ")));
    EXPECT_EQ(saved->toMap().value(QStringLiteral("草")), QStringLiteral("くさ"));
}

} // namespace
} // namespace varnhold
