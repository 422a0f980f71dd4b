// Where the kit looks for the speech command and the voices.

#include <varnhold/speech/SpeechPlatform.h>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>

using namespace varnhold;

TEST(SpeechPlatform, BuildTreeLocationsAndOverrides)
{
    // The variables may be set in the environment the tests are started from, and would then hide
    // the build tree's locations.
    unsetenv("VARNHOLD_SAY_COMMAND");
    unsetenv("VARNHOLD_VOICES_FOLDER");
    const QString build = QStringLiteral(VARNHOLD_TEST_BUILD_DIR);
    EXPECT_EQ(speechCommandPath(), build + QStringLiteral("/libexec/say"));
    EXPECT_EQ(systemVoicesFolder(), build + QStringLiteral("/share/voices"));
    EXPECT_TRUE(QFileInfo(speechCommandPath()).isExecutable());
    EXPECT_TRUE(QFileInfo(systemVoicesFolder()).isDir());

    // Nothing needs to exist at these paths: an override is returned as it is given.
    setenv("VARNHOLD_SAY_COMMAND", "/opt/stand-in/say", 1);
    setenv("VARNHOLD_VOICES_FOLDER", "/opt/stand-in/voices", 1);
    EXPECT_EQ(speechCommandPath(), QStringLiteral("/opt/stand-in/say"));
    EXPECT_EQ(systemVoicesFolder(), QStringLiteral("/opt/stand-in/voices"));
    // An empty override counts as none.
    setenv("VARNHOLD_SAY_COMMAND", "", 1);
    EXPECT_EQ(speechCommandPath(), build + QStringLiteral("/libexec/say"));
    // The environment belongs to the whole process, so leftovers would reach tests that run later
    // in it.
    unsetenv("VARNHOLD_SAY_COMMAND");
    unsetenv("VARNHOLD_VOICES_FOLDER");
}
