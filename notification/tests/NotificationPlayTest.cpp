// End to end: the example played with only the Notification bundle, against its reviewed
// transcript.

#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

TEST(NotificationPlay, ExampleMatchesItsReviewedTranscript)
{
    TemporaryProfile profile;
    ScopedEnvironment english("LC_ALL", QByteArray("en_US.UTF-8"));
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const ProgramRun run = playScript(sourceDir() + QStringLiteral("/examples/notification.jsonl"),
                                      pluginFolderWith(profile.root(), { QStringLiteral("Notification") }),
                                      { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        transcriptDiff(run.out, sourceDir() + QStringLiteral("/notification/tests/snapshots/notification.transcript")),
        "");
}

} // namespace
} // namespace varnhold
