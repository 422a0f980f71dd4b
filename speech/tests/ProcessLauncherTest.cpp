#include "BuiltPlugins.h"

#include <varnhold/foundation/ProcessLauncher.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace varnhold;

namespace {

QString standIn()
{
    return varnhold::testkit::buildDir() + "/bin/speech_fake_say";
}

} // namespace

TEST(ProcessLauncher, PassesEveryArgumentAsItIsInTheGivenFolder)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("log");
    qputenv("VARNHOLD_FAKE_SAY_LOG", log.toUtf8());
    qputenv("VARNHOLD_FAKE_SAY_OUTPUT", "none");
    const QStringList arguments = { "-o", "out.aiff", "two words", "$(touch pwned)", "; ls", "*", "", "漢字", "a\nb" };
    const auto status = makeRealProcessLauncher()->run(standIn(), arguments, dir.path());
    qunsetenv("VARNHOLD_FAKE_SAY_LOG");
    qunsetenv("VARNHOLD_FAKE_SAY_OUTPUT");
    EXPECT_EQ(status, 0);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The log holds the folder and then the arguments, joined by 0x1f, with one last byte that
    // chopped(1) drops. Nine arguments thus give ten fields, and argument i is in fields[i + 1].
    QList<QByteArray> fields = file.readAll().chopped(1).split('\x1f');
    ASSERT_EQ(fields.size(), arguments.size() + 1);
    EXPECT_EQ(QDir(QString::fromUtf8(fields[0])).canonicalPath(), QDir(dir.path()).canonicalPath());
    for (int i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(QString::fromUtf8(fields[i + 1]), arguments[i]);
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
}

TEST(ProcessLauncher, ReportsExitStatusAndFailureToStart)
{
    QTemporaryDir dir;
    auto launcher = makeRealProcessLauncher();
    EXPECT_EQ(launcher->run(standIn(), { "no output option" }, dir.path()), 1);
    EXPECT_EQ(launcher->run("/bin/true", {}, QString()), 0);
    EXPECT_FALSE(launcher->run(dir.filePath("missing-program"), {}, dir.path()).has_value());
    EXPECT_FALSE(launcher->run("true", {}, dir.path()).has_value()) << "no PATH search";
    EXPECT_FALSE(launcher->run("/bin/true", {}, dir.filePath("missing-folder")).has_value());
    // The shell kills itself with a signal, so there is no exit status to return.
    EXPECT_FALSE(launcher->run("/bin/sh", { "-c", "kill -9 $$" }, dir.path()).has_value());
}
