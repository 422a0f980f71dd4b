// Whole-file writes on real files: links at the target, shared folders, modes, the
// temporary files of killed writers, and the reasons given for a failure.

#include <varnhold/foundation/AtomicFile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

// The marker keeps a missing file apart from an empty one in the comparisons.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file is closed when the helper returns, so its bytes are there for the code under test. A
// failed ASSERT ends only this helper; the test that called it goes on.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every entry of the folder, hidden ones included.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask keeps the
// setuid, setgid and sticky bits along with the permissions. A path that can't be examined gives
// 0.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Looks up a second user to give files to; nullopt where the system has no such account, and the
// tests then leave those cases out.
std::optional<uid_t> nobody()
{
    const passwd *pw = ::getpwnam("nobody");
    return pw ? std::optional<uid_t>(pw->pw_uid) : std::nullopt;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty folder, and the
// checks of its complete contents rely on that.
class AtomicFileTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(AtomicFileTest, ALinkAtTheTargetIsRefusedAndWhatItPointsToIsNotTouched)
{
    const QString victim = path("victim.txt");
    put(victim, "precious");
    // The parent folder `elsewhere` is never created here, so either it or the file appearing
    // would show that a write had followed the dangling link.
    const QString outside = m_dir.filePath(QStringLiteral("elsewhere/created-by-link.txt"));
    struct Case {
        const char *what;
        QString pointsTo;
    };
    const Case cases[] = {
        { "link to a file", victim },
        { "dangling link", outside },
        { "link to a folder", m_dir.path() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = path("comment.xml");
        // Removes the link of the previous round, not what it points to; in the first round there
        // is nothing to remove.
        QFile::remove(target);
        ASSERT_EQ(::symlink(QFile::encodeName(c.pointsTo).constData(), QFile::encodeName(target).constData()), 0);
        // The refusal must not depend on syncing, so both settings are tried on the same link.
        for (bool sync : { true, false }) {
            AtomicWriteOptions options;
            options.sync = sync;
            const AtomicWriteResult result = writeFileAtomically(target, "log", options);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, QStringLiteral("comment.xml is a symbolic link"));
        }
        EXPECT_FALSE(writeFileAtomically(target, "log"));
        EXPECT_FALSE(syncFile(target).ok);
        // The link itself must survive too: replacing it with a regular file would leave the
        // victim intact but still be wrong.
        EXPECT_EQ(QFileInfo(target).symLinkTarget(), c.pointsTo);
        EXPECT_EQ(contents(victim), QByteArray("precious"));
        EXPECT_FALSE(QFileInfo::exists(outside));
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("elsewhere"))));
}

TEST_F(AtomicFileTest, OtherThingsThanRegularFilesAtTheTargetAreRefused)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    // Opening a fifo can block until the other end is opened, so the refusal has to come without
    // waiting for a partner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    for (const char *name : { "folder", "fifo" }) {
        const AtomicWriteResult result = writeFileAtomically(path(name), "x", {});
        EXPECT_FALSE(result.ok) << name;
        EXPECT_EQ(result.error, QString::fromLatin1(name) + QStringLiteral(" is not a regular file"));
    }
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
    // The complete listing also shows that no temporary file stayed behind; it is sorted, as
    // `entries` returns it.
    EXPECT_EQ(entries(m_dir.path()), (QStringList { QStringLiteral("fifo"), QStringLiteral("folder") }));
}

TEST_F(AtomicFileTest, FailuresSayTheSystemsReasonAndLeaveNoTemporaryFile)
{
    put(path("plain"), "a file, not a folder");
    AtomicWriteOptions noCreate;
    // Turned off so that the absent parent folder leads to an error instead of being created.
    noCreate.createFolder = false;
    // All three calls run while this array is built, so the loop only examines results and the
    // listing after it covers every attempt.
    const std::pair<AtomicWriteResult, QString> cases[] = {
        { writeFileAtomically(path("plain") + QStringLiteral("/x"), "x", {}), QStringLiteral("Not a directory") },
        { writeFileAtomically(path("missing/x"), "x", noCreate), QStringLiteral("No such file or directory") },
        { syncFile(path("absent")), QStringLiteral("No such file or directory") },
    };
    for (const auto &[result, reason] : cases) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, reason);
    }
    EXPECT_EQ(entries(m_dir.path()), QStringList { QStringLiteral("plain") });
}

TEST_F(AtomicFileTest, ReplacesWithOrWithoutSyncAndKeepsTheFilesMode)
{
    const QString target = path("settings.plist");
    // The umask can be read only by setting it, so it is set to 0 for a moment and put back at
    // once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_TRUE(writeFileAtomically(target, "first"));
    // A new file gets the mode an ordinary creation would give: with a mask of 022, 0666 becomes
    // 0644.
    EXPECT_EQ(modeOf(target), 0666 & ~mask);

    // 0640 differs from the usual 0644, so the check below can tell a kept mode from one set
    // afresh.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    AtomicWriteOptions unsynced;
    unsynced.sync = false;
    ASSERT_TRUE(writeFileAtomically(target, "second", unsynced).ok);
    EXPECT_EQ(contents(target), QByteArray("second"));
    EXPECT_EQ(modeOf(target), mode_t(0640));
    EXPECT_TRUE(syncFile(target).ok);
    EXPECT_EQ(entries(m_dir.path()), QStringList { QStringLiteral("settings.plist") });
}

TEST_F(AtomicFileTest, TheFirstWriteRemovesTemporaryFilesThatKilledWritersLeft)
{
    const QString target = path("comment.xml");
    // Both names fit the pattern of a temporary file for this target: a dot, the target's name,
    // `.varnhold-` and six characters.
    const QStringList dead
        = { QStringLiteral(".comment.xml.varnhold-Ab12Cd"), QStringLiteral(".comment.xml.varnhold-zzzzzz") };
    for (const QString &name : dead)
        put(m_dir.filePath(name), QByteArray(1 << 20, 'x'));
    // Not ours to remove: a writer that is still at work holds its lock; names that only
    // look alike; another target's temporary file; a link.
    const QString live = m_dir.filePath(QStringLiteral(".comment.xml.varnhold-LIVE01"));
    put(live, "in progress");
    // The flock lasts as long as this open descriptor. Locks taken through separate opens of a
    // file conflict even within one process, so the test can play the other writer itself.
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    // The near misses each break one part of the pattern: eight or five characters at the end
    // instead of six, another target's name, or no leading dot and marker.
    const QStringList kept
        = { QStringLiteral(".comment.xml.varnhold-LIVE01"), QStringLiteral(".comment.xml.varnhold-toolong1"),
            QStringLiteral(".comment.xml.varnhold-sh0rt"),  QStringLiteral(".other.xml.varnhold-Ab12Cd"),
            QStringLiteral("comment.xml.backup"),           QStringLiteral("comment.xml.Ab12Cd") };
    // Skips the first name, the live file, which was already written above and is locked.
    for (const QString &name : kept.mid(1))
        put(m_dir.filePath(name), "keep");
    const QString link = QStringLiteral(".comment.xml.varnhold-Link01");
    // The link's name fits the pattern exactly, so only its being a link can save it. Its relative
    // target is the backup file beside it.
    ASSERT_EQ(::symlink("comment.xml.backup", QFile::encodeName(m_dir.filePath(link)).constData()), 0);
    QStringList foreign;
    // Only root can give a file to another user; in other runs `foreign` stays empty and the
    // expected list is shorter by that entry.
    if (const auto other = nobody(); other && ::geteuid() == 0) {
        const QString name = QStringLiteral(".comment.xml.varnhold-Other1");
        put(m_dir.filePath(name), "someone else's");
        ASSERT_EQ(::chown(QFile::encodeName(m_dir.filePath(name)).constData(), *other, gid_t(-1)), 0);
        foreign.append(name);
    }

    ASSERT_TRUE(writeFileAtomically(target, "log"));
    // Contains everything but the two dead files, plus the target just written, so both a missed
    // removal and one too many fail the comparison.
    QStringList expected = kept + foreign + QStringList { link, QStringLiteral("comment.xml") };
    expected.sort();
    EXPECT_EQ(entries(m_dir.path()), expected);

    // Once the live writer is gone its file is stale too, but only a later run looks again.
    ::close(liveFd);
    // This second write to the same target happens in the same process, so it must not repeat the
    // search for stale files.
    ASSERT_TRUE(writeFileAtomically(target, "log 2"));
    EXPECT_TRUE(QFileInfo::exists(live));
}

TEST_F(AtomicFileTest, ASharedFolderIsRefusedUnlessItIsStickyAndTheFileIsOurs)
{
    AtomicWriteOptions guarded;
    guarded.refuseSharedFolder = true;
    struct Case {
        const char *what;
        mode_t folderMode;
        bool fileOfAnotherUser;
        bool allowed;
    };
    // The leading 1 in 01777 is the sticky bit: in such a folder, users other than root can rename
    // or delete only files they own, unless they own the folder. That is why the same open
    // permissions are accepted with it and refused without it.
    const std::vector<Case> cases = {
        { "private", 0700, false, true },
        { "readable by all", 0755, false, true },
        { "world-writable", 0777, false, false },
        { "world-writable and sticky, file absent", 01777, false, true },
        { "world-writable and sticky, file ours", 01777, false, true },
        { "world-writable and sticky, file not ours", 01777, true, false },
    };
    const auto other = nobody();
    // The index also names the case's folder and picks out the row without a file, so rows can't
    // be reordered freely.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        if (c.fileOfAnotherUser && (!other || ::geteuid() != 0))
            continue; // only root can give a file away
        const QString folder = m_dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/comment.xml");
        // Row 3 is the one whose target must be absent; in the others the old content shows
        // whether a write took place.
        if (i != 3)
            put(target, "old");
        if (c.fileOfAnotherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), *other, gid_t(-1)), 0);
        }
        // Set last and by chmod, because the umask would cut bits from a mode given at creation.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const AtomicWriteResult result = writeFileAtomically(target, "new", guarded);
        EXPECT_EQ(result.ok, c.allowed) << result.error.toStdString();
        // A refused write must leave the old content in place, not merely report an error.
        EXPECT_EQ(contents(target), c.allowed ? QByteArray("new") : QByteArray("old"));
        // Without the guard (settings, property lists) the folder is not examined.
        if (!c.fileOfAnotherUser) {
            // Runs after the content check, since it overwrites the target. In the 0777 folder it
            // must succeed where the guarded write was refused.
            EXPECT_TRUE(writeFileAtomically(target, "unguarded"));
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
}

} // namespace
} // namespace varnhold
