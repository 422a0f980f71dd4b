// runProgram: the child's input and outputs, its exit status, and children that misbehave.

#include "BuiltPlugins.h"

#include <gtest/gtest.h>

using namespace varnhold::testkit;

TEST(RunProgram, FeedsInputReadsBothOutputsAndReportsTheStatus)
{
    // More than a pipe holds in each direction, so that feeding and reading must interleave.
    const QByteArray big(1 << 20, 'x');
    const ProgramRun echoed
        = runProgram(QStringLiteral("sh"),
                     { QStringLiteral("-c"), QStringLiteral("cat; cat >&2 </dev/null; echo oops >&2; exit 3") }, big);
    EXPECT_EQ(echoed.exitCode, 3);
    EXPECT_EQ(echoed.out, big);
    EXPECT_EQ(echoed.err, QByteArray("oops\n"));

    // A child that never reads its input neither blocks nor kills the caller.
    const ProgramRun ignoring = runProgram(QStringLiteral("true"), {}, big);
    EXPECT_EQ(ignoring.exitCode, 0);

    const ProgramRun crashed
        = runProgram(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("kill -SEGV $$") });
    EXPECT_EQ(crashed.exitCode, -1);

    const ProgramRun missing = runProgram(QStringLiteral("/nonexistent/program"), {});
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_NE(missing.err.indexOf("/nonexistent/program"), -1) << missing.err.toStdString();
}
