// A writer of comment.xml and of the settings is killed (SIGKILL) at random moments, a few
// hundred times: every file it leaves must be whole, and the next start must leave no
// temporary file behind.

#include "LogFile.h"

#include "BuiltPlugins.h"

#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

namespace vt = varnhold::testkit;

namespace {

QString writerProgram()
{
    return vt::buildDir() + QStringLiteral("/bin/comment_log_crash_writer");
}

// Starts the writer; unless `once`, returns when it has begun writing (or after 10 s).
pid_t startWriter(const QString &folder, bool once)
{
    const QByteArray program = QFile::encodeName(writerProgram());
    const QByteArray where = QFile::encodeName(folder);
    char onceFlag[] = "--once";
    char *argv[] = { const_cast<char *>(program.constData()), const_cast<char *>(where.constData()),
                     once ? onceFlag : nullptr, nullptr };
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned == 0 && !once) {
        pollfd wait { ready[0], POLLIN, 0 };
        char line[16];
        if (::poll(&wait, 1, 10000) == 1)
            (void)::read(ready[0], line, sizeof line);
    }
    ::close(ready[0]);
    return spawned == 0 ? pid : -1;
}

QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral(".*.varnhold-*") }, QDir::Files | QDir::Hidden | QDir::System);
}

// Empty when the files at `folder` are whole (or absent); what is wrong otherwise.
std::string damage(const QString &folder)
{
    const QString log = folder + QStringLiteral("/comment.xml");
    if (QFile::exists(log)) {
        const auto parsed = vt::readLogFile(log);
        if (!parsed || !parsed->error.isEmpty() || parsed->comments.empty())
            return "comment.xml is not whole: " + (parsed ? parsed->error.toStdString() : std::string("unreadable"));
    }
    const QString settings = folder + QStringLiteral("/Varnhold.plist");
    if (QFile::exists(settings)) {
        const auto values = varnhold::readPropertyListFile(settings);
        if (!values || values->toMap().value(QStringLiteral("Padding")).toString().size() != 20000)
            return "Varnhold.plist is not whole";
    }
    return {};
}

TEST(ScrollcastCrashTest, KilledWritersLeaveWholeFilesAndTheNextStartRemovesTheirTemporaryFiles)
{
    ASSERT_TRUE(QFile::exists(writerProgram())) << writerProgram().toStdString();
    QTemporaryDir dir;
    const QString folder = dir.path();
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 4000); // microseconds: a few writes
    const auto begin = std::chrono::steady_clock::now();
    int rounds = 0;
    int leftBehind = 0;
    for (; rounds < 300 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(6); ++rounds) {
        const pid_t pid = startWriter(folder, false);
        ASSERT_GT(pid, 0);
        ::usleep(useconds_t(delay(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Killed, not stopped by a failed write.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "seed " << seed << " round " << rounds << " status " << status;
        const std::string problem = damage(folder);
        ASSERT_EQ(problem, "") << "seed " << seed << " round " << rounds;
        // Each start cleans up after the writer before it, so they never pile up.
        const QStringList left = temporaryFiles(folder);
        ASSERT_LE(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
        leftBehind += left.isEmpty() ? 0 : 1;
    }
    std::printf("%d kills, %d left a temporary file (seed %u)\n", rounds, leftBehind, seed);
    EXPECT_GE(rounds, 20); // even on a slow, loaded machine or under a sanitizer
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/comment.xml")));

    // One more that a kill surely left, then the next start.
    QFile stale(folder + QStringLiteral("/.comment.xml.varnhold-Stale1"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(1 << 20, '<'));
    stale.close();
    const pid_t pid = startWriter(folder, true);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(temporaryFiles(folder), QStringList());
    EXPECT_EQ(damage(folder), "");
}

} // namespace
