// A writer of comment.xml and of the settings is killed (SIGKILL) at random moments, a few
// hundred times: every file it leaves must be whole, and the next start must leave no
// temporary file behind.

#include "LogFile.h"

#include "BuiltPlugins.h"

#include <varnhold/foundation/PropertyList.h>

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

struct Writer {
    pid_t pid = -1;
    int ready = -1; // the writer's standard output
};

Writer startWriter(const QString &folder, bool once)
{
    const QByteArray program = QFile::encodeName(writerProgram());
    const QByteArray where = QFile::encodeName(folder);
    char onceFlag[] = "--once";
    char *argv[] = { const_cast<char *>(program.constData()), const_cast<char *>(where.constData()),
                     once ? onceFlag : nullptr, nullptr };
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    Writer writer;
    if (::posix_spawn(&writer.pid, program.constData(), &actions, nullptr, argv, environ) != 0)
        writer.pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    writer.ready = ready[0];
    return writer;
}

// Returns once the writer has begun writing (or after 10 s).
void waitUntilWriting(const Writer &writer)
{
    pollfd wait { writer.ready, POLLIN, 0 };
    char line[16];
    if (::poll(&wait, 1, 10000) == 1)
        (void)::read(writer.ready, line, sizeof line);
}

// Waits for the writer's end; its status.
int reap(Writer &writer)
{
    int status = 0;
    if (::waitpid(writer.pid, &status, 0) != writer.pid)
        status = -1;
    ::close(writer.ready);
    writer = {};
    return status;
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
    // Two folders with two writers each: a writer's clean-up must leave alone the temporary
    // file of the other one, which is still writing (else that one's rename fails and it
    // exits with status 1).
    const QStringList folders = { dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b")) };
    for (const QString &folder : folders)
        ASSERT_TRUE(QDir().mkpath(folder));
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 3000); // microseconds: a few writes
    const auto begin = std::chrono::steady_clock::now();
    int kills = 0;
    int leftBehind = 0;
    while (kills < 400 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(5)) {
        Writer writers[4];
        for (int i = 0; i < 4; ++i) {
            writers[i] = startWriter(folders[i % 2], false);
            ASSERT_GT(writers[i].pid, 0);
        }
        for (Writer &writer : writers) {
            waitUntilWriting(writer);
            ::usleep(useconds_t(delay(random)));
            ::kill(writer.pid, SIGKILL);
        }
        for (Writer &writer : writers) {
            const int status = reap(writer);
            // Killed, not stopped by a failed write.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "seed " << seed << " after " << kills << " kills: status " << status;
            ++kills;
        }
        for (const QString &folder : folders) {
            ASSERT_EQ(damage(folder), "") << "seed " << seed << " after " << kills << " kills";
            // Each start cleans up after the writers before it, so they never pile up.
            const QStringList left = temporaryFiles(folder);
            ASSERT_LE(left.size(), 4) << left.join(QLatin1Char(' ')).toStdString();
            leftBehind += int(left.size());
        }
    }
    std::printf("%d kills, %d temporary files left behind (seed %u)\n", kills, leftBehind, seed);
    EXPECT_GE(kills, 40); // even on a slow, loaded machine or under a sanitizer

    for (const QString &folder : folders) {
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/comment.xml")));
        // One more that a kill surely left, then the next start.
        QFile stale(folder + QStringLiteral("/.comment.xml.varnhold-Stale1"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(1 << 20, '<'));
        stale.close();
        Writer next = startWriter(folder, true);
        ASSERT_GT(next.pid, 0);
        const int status = reap(next);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(temporaryFiles(folder), QStringList());
        EXPECT_EQ(damage(folder), "");
    }
}

} // namespace
