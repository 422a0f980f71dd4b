// End to end: the example played with only the Notification bundle, against its reviewed
// transcript.

#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

TEST(NotificationPlay, ExampleMatchesItsReviewedTranscript)
{
    TemporaryProfile profile;
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const ProgramRun run = playScript(sourceDir() + QStringLiteral("/examples/notification.jsonl"),
                                      pluginFolderWith(profile.root(), { QStringLiteral("Notification") }),
                                      { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(matchesSnapshot(run.out, "notification/tests/snapshots/notification.transcript"));
}

} // namespace
} // namespace varnhold
