/*
 * Runs a program with posix_spawn and blocks until it ends, returning its exit code. The argument
 * strings are built first, then the file actions for folder and standard input, then the child is
 * started and reaped. Any failure to start or wait gives nullopt.
 */
#include <varnhold/foundation/ProcessLauncher.h>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace varnhold {
namespace {

// Owns the spawn file actions, so that the early returns in run release them. Copying is disabled
// because two owners would destroy the same actions twice.
class SpawnActions {
public:
    SpawnActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t *get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

class RealProcessLauncher final : public ProcessLauncher {
public:
    std::optional<int> run(const QString &launchPath, const QStringList &arguments,
                           const QString &currentDirectory) override
    {
        const QByteArray path = QFile::encodeName(launchPath);
        if (path.isEmpty())
            return std::nullopt;
        // Owns the bytes that argv points into. It is filled completely before any pointer is
        // taken and must stay untouched until posix_spawn returns. Its first entry is the program
        // path, as argv[0].
        std::vector<QByteArray> storage;
        storage.reserve(std::size_t(arguments.size()) + 1);
        storage.push_back(path);
        for (const QString &argument : arguments)
            storage.push_back(argument.toUtf8());
        std::vector<char *> argv;
        for (QByteArray &s : storage)
            argv.push_back(s.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);

        SpawnActions actions;
        if (!actions.ok())
            return std::nullopt;
        const QByteArray folder = QFile::encodeName(currentDirectory);
        // An empty currentDirectory leaves the child in the caller's folder.
        if (!folder.isEmpty() && posix_spawn_file_actions_addchdir_np(actions.get(), folder.constData()) != 0)
            return std::nullopt;
        // The child reads end of file at once instead of sharing the caller's standard input.
        if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0)
            return std::nullopt;

        pid_t pid = 0;
        if (posix_spawn(&pid, path.constData(), actions.get(), nullptr, argv.data(), environ) != 0)
            return std::nullopt;
        int status = 0;
        // A signal handler can interrupt the wait; giving up then would leave the child unreaped.
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return std::nullopt;
        }
        // A child ended by a signal has no exit code and falls through to nullopt, so it can't be
        // mistaken for exit code 0.
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return std::nullopt;
    }
};

} // namespace

std::shared_ptr<ProcessLauncher> makeRealProcessLauncher()
{
    return std::make_shared<RealProcessLauncher>();
}

} // namespace varnhold
