/*
 * Replaces a file by filling a temporary file beside it and renaming that over the target, so a
 * reader finds the old content or the new. The target's folder is opened once, and the temporary
 * and the target are then reached through that descriptor. A lock on the temporary marks its
 * writer as alive; the first write to a target in a process deletes matching files that nobody has
 * locked. The order is examine, clean up, create and lock, set the mode, write, sync, rename.
 */
#include <varnhold/foundation/AtomicFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnhold {
namespace {

// An empty function means no simulated failure. The static is created on first use, so setting the
// hook needs no earlier initialisation.
std::function<bool(const QString &)> &failureHook()
{
    static std::function<bool(const QString &)> hook;
    return hook;
}

// Owns one descriptor and closes it on reset or destruction. It can't be copied, because two
// owners would close the same number twice. A negative value means it holds nothing.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    void reset(int fd = -1)
    {
        // An empty owner makes no system call here, so the errno of a failed open whose result is
        // passed in still reaches the caller.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

AtomicWriteResult failed(QString why)
{
    return { false, std::move(why) };
}

AtomicWriteResult failedWithErrno(int error)
{
    return failed(qt_error_string(error));
}

constexpr char kTemporaryInfix[] = ".varnhold-";
constexpr int kRandomCharacters = 6;

// For a.txt this gives ".a.txt.varnhold-", a hidden name that ties the temporary to its target.
QByteArray temporaryPrefix(const QByteArray &name)
{
    return '.' + name + kTemporaryInfix;
}

// Accepts the prefix followed by exactly six letters or digits, the shape randomName() makes. For
// a.txt, ".a.txt.varnhold-Ab3xY9" matches, but the same name with ".bak" added fails the length
// test and is left alone.
bool isTemporaryName(const char *entry, const QByteArray &prefix)
{
    const qsizetype length = qsizetype(std::strlen(entry));
    if (length != prefix.size() + kRandomCharacters || std::strncmp(entry, prefix.constData(), prefix.size()) != 0)
        return false;
    for (const char *c = entry + prefix.size(); *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

QByteArray randomName(const QByteArray &prefix)
{
    // sizeof counts the closing NUL; without it 62 characters remain, and bounded() picks an index
    // from 0 to 61.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = prefix;
    for (int i = 0; i < kRandomCharacters; ++i)
        name.append(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))]);
    return name;
}

// True once per target and process: the first write cleans up after killed writers.
bool firstWriteOf(const QString &target)
{
    static std::mutex mutex;
    static std::set<QString> seen;
    // The entry is made before the cleanup runs, so a second thread writing the same target goes
    // ahead without waiting for it.
    std::lock_guard lock(mutex);
    return seen.insert(target).second;
}

void removeStaleTemporaries(int folder, const QByteArray &name)
{
    const QByteArray prefix = temporaryPrefix(name);
    // closedir() also closes the descriptor given to fdopendir(), so it gets a duplicate and the
    // caller's folder stays open. The duplicate shares its read position with the original, hence
    // the rewind before reading.
    DIR *dir = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return;
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name, prefix))
            continue;
        // O_NONBLOCK keeps a FIFO with a matching name from blocking the open, and O_NOFOLLOW
        // refuses a symbolic link. The type and owner are then checked on the opened file, not on
        // its name.
        const Fd file(::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
            || opened.st_uid != ::geteuid())
            continue;
        // A live writer holds the lock until its file has replaced the target.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Between the open and the lock, a writer may have finished its rename, or the name may
        // have gone to another file. Only when the name still leads to the same inode and device
        // is it the file whose lock we hold, and only then is it removed.
        struct stat named;
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != opened.st_ino
            || named.st_dev != opened.st_dev)
            continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Gives the reason to refuse the folder, or nothing. Mode 0775 counts as open to others unless the
// folder's group is our effective group. A folder owned by neither us nor root counts whatever its
// mode, since its owner can change that.
std::optional<QString> sharedFolderProblem(const struct stat &folder, const struct stat *target)
{
    const uid_t me = ::geteuid();
    const bool othersCanWrite = (folder.st_mode & S_IWOTH)
        || ((folder.st_mode & S_IWGRP) && folder.st_gid != ::getegid()) || (folder.st_uid != me && folder.st_uid != 0);
    if (!othersCanWrite)
        return std::nullopt;
    // In a sticky folder such as one with mode 1777, a user with mere write permission can't
    // rename or remove another's file. So a missing target or one of our own is accepted there.
    if (!(folder.st_mode & S_ISVTX))
        return QStringLiteral("the folder can be written by other users");
    if (target && target->st_uid != me)
        return QStringLiteral("the file belongs to another user in a folder others can write");
    return std::nullopt;
}

// The target's folder, opened, and what is at its name (lstat).
struct Target {
    Fd folder;
    QByteArray name;
    struct stat st;
    // While this is false, st holds nothing usable.
    bool exists = false;
};

// Opens the folder of `path`, creating it first when asked and missing, and examines the
// name: an error when it is not a regular file (or nothing) or cannot be examined.
std::optional<AtomicWriteResult> openTarget(const QString &path, bool createFolder, Target &target)
{
    const QFileInfo info(path);
    // A path ending in a slash has no file name and is refused here.
    target.name = QFile::encodeName(info.fileName());
    if (target.name.isEmpty())
        return failed(QStringLiteral("no file name in %1").arg(path));
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    target.folder.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Only a missing folder is created; other errors, such as a denied permission, are reported as
    // they are.
    if (!target.folder.valid() && errno == ENOENT && createFolder && QDir().mkpath(info.absolutePath()))
        target.folder.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.folder.valid())
        return failedWithErrno(errno);

    if (::fstatat(target.folder.get(), target.name.constData(), &target.st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A free name is no error here: the writer goes on to create the file, while syncFile()
        // turns it into ENOENT.
        if (errno == ENOENT)
            return std::nullopt;
        return failedWithErrno(errno);
    }
    target.exists = true;
    const QString shown = info.fileName();
    // A rename would replace the link itself, not the file it points to.
    if (S_ISLNK(target.st.st_mode))
        return failed(QStringLiteral("%1 is a symbolic link").arg(shown));
    if (!S_ISREG(target.st.st_mode))
        return failed(QStringLiteral("%1 is not a regular file").arg(shown));
    return std::nullopt;
}

// write() may take fewer bytes than offered: if it takes 4 of 10, the next round offers the other
// 6. An interrupted call is repeated; on other errors errno is left for the caller. Empty input
// succeeds without a write.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

AtomicWriteResult writeFileAtomically(const QString &path, const QByteArray &bytes, const AtomicWriteOptions &options)
{
    Target target;
    if (auto problem = openTarget(path, options.createFolder, target))
        return *problem;
    const Fd &folder = target.folder;
    const QByteArray &name = target.name;
    const bool exists = target.exists;
    if (options.refuseSharedFolder) {
        struct stat folderStat;
        if (::fstat(folder.get(), &folderStat) != 0)
            return failedWithErrno(errno);
        if (auto problem = sharedFolderProblem(folderStat, exists ? &target.st : nullptr))
            return failed(*problem);
    }
    if (firstWriteOf(QFileInfo(path).absoluteFilePath()))
        removeStaleTemporaries(folder.get(), name);

    // A new file gets the mode a plain create would give it; an existing one keeps its
    // mode, and the temporary file is private until it has it.
    const mode_t createMode = exists ? 0600 : 0666;
    const QByteArray prefix = temporaryPrefix(name);
    QByteArray temporaryName;
    Fd temporary;
    // A name already in use or a lock lost to a cleaner costs one attempt; any other open error
    // ends the write at once.
    for (int attempt = 0; attempt < 100 && !temporary.valid(); ++attempt) {
        temporaryName = randomName(prefix);
        temporary.reset(::openat(folder.get(), temporaryName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, createMode));
        if (!temporary.valid()) {
            if (errno == EEXIST)
                continue;
            return failedWithErrno(errno);
        }
        // A cleaner that took it for a dead writer's file between our create and our lock
        // holds it or has removed it: take another name.
        struct stat created;
        if (::flock(temporary.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(temporary.get(), &created) != 0
            || created.st_nlink == 0)
            temporary.reset();
    }
    if (!temporary.valid())
        return failed(QStringLiteral("could not create a temporary file beside %1").arg(QFile::decodeName(name)));

    // The result is built as the argument, before unlinkat() can change errno.
    const auto discard = [&](AtomicWriteResult result) {
        ::unlinkat(folder.get(), temporaryName.constData(), 0);
        return result;
    };
    // fchmod() ignores the umask, so a 0640 file stays 0640. The mask drops the setuid, setgid and
    // sticky bits.
    if (exists && ::fchmod(temporary.get(), target.st.st_mode & 0777) != 0)
        return discard(failedWithErrno(errno));
    if (!writeAll(temporary.get(), bytes))
        return discard(failedWithErrno(errno));
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete content.
    if (options.sync && ::fsync(temporary.get()) != 0)
        return discard(failedWithErrno(errno));
    if (failureHook() && failureHook()(path))
        return discard(failed(QStringLiteral("simulated failure")));
    // Both names lie in the same folder, so this replaces the target in one step.
    if (::renameat(folder.get(), temporaryName.constData(), folder.get(), name.constData()) != 0)
        return discard(failedWithErrno(errno));
    // The lock is released by closing, after the rename.
    if (options.sync)
        ::fsync(folder.get());
    return { true, {} };
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    return writeFileAtomically(path, bytes, AtomicWriteOptions {}).ok;
}

// Flushes a file that is already in place, then its folder entry. The checks are those of a write,
// but a missing folder is an error and is not created.
AtomicWriteResult syncFile(const QString &path)
{
    Target target;
    if (auto problem = openTarget(path, false, target))
        return *problem;
    if (!target.exists)
        return failedWithErrno(ENOENT);
    const Fd &folder = target.folder;
    const QByteArray &name = target.name;
    const Fd file(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return failedWithErrno(errno);
    if (::fsync(file.get()) != 0)
        return failedWithErrno(errno);
    ::fsync(folder.get());
    return { true, {} };
}

namespace testing_seams {
void setAtomicWriteFailureHook(std::function<bool(const QString &)> hook)
{
    // Passing an empty function turns the simulated failure off again.
    failureHook() = std::move(hook);
}
} // namespace testing_seams

} // namespace varnhold
