// The comment log on a read-only folder and a full file system, through the real bundle:
// the old file stays, the failure is said once, the plug-in goes on, and it says when
// writing works again. Where the test may mount a small tmpfs (root) it does; otherwise a
// non-root user's read-only folder is a mode, and a full disk is a file-size limit.

#include "LogFile.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "RecordingVector.h"
#include "TestServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vt = varnhold::testkit;
using vt::CommentBuilder;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tmpfs of `size` mounted on `folder` for the test's life, when this process may mount.
class Tmpfs {
public:
    Tmpfs(const QString &folder, const char *size)
        : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = QByteArray("mode=0700,size=") + size;
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly)
    {
        return ::mount(nullptr, m_folder.constData(), nullptr,
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr)
            == 0;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

class ScrollcastFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("overlay"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_services.defaults->setString(m_folder, QStringLiteral("ScrollcastScrollcastPath"));
        m_plugin = vt::loadBuiltPlugin(QStringLiteral("Scrollcast"), m_services.services());
        ASSERT_TRUE(m_plugin.instance);
    }

    void start() { m_plugin.instance->startConnection(m_vector, vt::makeStatus(), true); }
    void log(quint64 no, const QString &text = QStringLiteral("コメント"))
    {
        m_plugin.instance->processCommentWithClass(m_vector, CommentBuilder().no(no).text(text).build(), true);
    }
    QString logPath() const { return m_folder + QStringLiteral("/comment.xml"); }
    QStringList said() const { return m_services.problems->messages(); }
    size_t loggedCount() const
    {
        const auto parsed = vt::readLogFile(logPath());
        EXPECT_TRUE(parsed && parsed->error.isEmpty());
        return parsed ? parsed->comments.size() : 0;
    }
    QStringList folderEntries() const
    {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    QString m_folder;
    vt::TestServices m_services;
    std::shared_ptr<vt::RecordingVector> m_vector = std::make_shared<vt::RecordingVector>();
    varnhold::LoadedPlugin m_plugin;
};

TEST_F(ScrollcastFaultTest, AReadOnlyFolderKeepsTheOldFileAndIsSaidOnce)
{
    Tmpfs tmpfs(m_folder, "1m");
    const QByteArray folder = QFile::encodeName(m_folder);
    const auto setReadOnly = [&](bool readOnly) {
        if (tmpfs.mounted())
            return tmpfs.setReadOnly(readOnly);
        return ::geteuid() != 0 && ::chmod(folder.constData(), readOnly ? 0500 : 0700) == 0;
    };
    if (!tmpfs.mounted() && ::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder modes and this process may not mount a read-only tmpfs";

    start();
    log(1);
    log(2);
    const QByteArray before = fileBytes(logPath());
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(setReadOnly(true));
    for (quint64 no = 3; no <= 6; ++no)
        log(no);
    EXPECT_EQ(fileBytes(logPath()), before);
    ASSERT_EQ(said().size(), 1);
    EXPECT_TRUE(said()[0].contains(logPath()));
    EXPECT_TRUE(said()[0].contains(QStringLiteral("Read-only file system"))
                || said()[0].contains(QStringLiteral("Permission denied")))
        << said()[0].toStdString();

    ASSERT_TRUE(setReadOnly(false));
    log(7);
    EXPECT_EQ(loggedCount(), 7u);
    EXPECT_EQ(said().size(), 2);
    m_plugin.instance->disconnect();
    EXPECT_EQ(folderEntries(), QStringList { QStringLiteral("comment.xml") });
}

// Fills the disk (a tmpfs of 128 KiB, or a file-size limit of 64 KiB) with a growing log;
// a smaller "ScrollcastMaxComments" then lets the writes through again.
class FullDisk {
public:
    explicit FullDisk(const QString &folder, bool useTmpfs)
        : m_tmpfs(useTmpfs ? std::make_unique<Tmpfs>(folder, "128k") : nullptr)
    {
        if (!m_tmpfs) {
            // Beyond the limit a write fails with EFBIG instead of killing the process.
            m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &m_previous);
            rlimit limited = m_previous;
            limited.rlim_cur = 64 * 1024;
            m_limited = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
    }
    ~FullDisk()
    {
        if (!m_tmpfs) {
            if (m_limited)
                ::setrlimit(RLIMIT_FSIZE, &m_previous);
            std::signal(SIGXFSZ, m_previousHandler);
        }
    }
    bool ready() const { return m_tmpfs ? m_tmpfs->mounted() : m_limited; }

private:
    std::unique_ptr<Tmpfs> m_tmpfs;
    rlimit m_previous {};
    bool m_limited = false;
    void (*m_previousHandler)(int) = SIG_DFL;
};

TEST_F(ScrollcastFaultTest, AFullDiskKeepsTheOldFileAndIsSaidOnce)
{
    for (const bool useTmpfs : { true, false }) {
        SCOPED_TRACE(useTmpfs ? "tmpfs" : "file-size limit");
        const FullDisk disk(m_folder, useTmpfs);
        if (!disk.ready()) {
            ASSERT_TRUE(useTmpfs) << "setrlimit failed";
            std::printf("this process may not mount a tmpfs: the full disk is a file-size limit only\n");
            continue;
        }
        m_services.defaults->setInteger(0, QStringLiteral("ScrollcastMaxComments"));
        const qsizetype saidBefore = said().size();
        start();
        const QString text(1000, QChar(u'あ')); // 3 KB per comment
        quint64 no = 1;
        QByteArray lastGood;
        while (said().size() == saidBefore && no < 200) {
            lastGood = fileBytes(logPath());
            log(no++, text);
        }
        ASSERT_EQ(said().size(), saidBefore + 1) << "the disk never filled";
        const QString warning = said().last();
        EXPECT_TRUE(warning.contains(QStringLiteral("No space left on device"))
                    || warning.contains(QStringLiteral("File too large")))
            << warning.toStdString();
        for (int i = 0; i < 5; ++i)
            log(no++, text);
        EXPECT_EQ(fileBytes(logPath()), lastGood);
        EXPECT_EQ(said().size(), saidBefore + 1);

        // Fewer comments kept: the next write fits, and that is said.
        m_services.defaults->setInteger(3, QStringLiteral("ScrollcastMaxComments"));
        log(no++, text);
        EXPECT_EQ(loggedCount(), 3u);
        EXPECT_EQ(said().size(), saidBefore + 2);
        m_plugin.instance->disconnect();
        EXPECT_EQ(folderEntries(), QStringList { QStringLiteral("comment.xml") });
    }
}

} // namespace
