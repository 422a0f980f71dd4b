/*
 * Gives tests access to the build tree in two ways: loading a plug-in bundle into the test
 * process, or running the built program as a child and collecting its exit code and output. The
 * path helpers feed both. For a scripted run, writeScript and pluginFolderWith prepare the files
 * and playScript passes them to runProgram, which does all the process handling.
 */
#include "BuiltPlugins.h"

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/MenuItem.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to the child carries over variables a
// test has changed in this process.
extern char **environ;

namespace varnhold::testkit {

QString buildDir()
{
    // The variable overrides the path compiled in; an empty value counts as unset.
    const QString env = qEnvironmentVariable("VARNHOLD_BUILD_DIR");
    return env.isEmpty() ? QStringLiteral(VARNHOLD_TEST_BUILD_DIR) : env;
}

QString sourceDir()
{
    const QString env = qEnvironmentVariable("VARNHOLD_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(VARNHOLD_TEST_SOURCE_DIR) : env;
}

QString builtPluginsFolder()
{
    return buildDir() + QStringLiteral("/plugins");
}

QString varnholdProgram()
{
    return buildDir() + QStringLiteral("/bin/varnhold");
}

LoadedPlugin loadBuiltPlugin(const QString &bundleName, const PluginServices &services)
{
    QString reason;
    auto plugin = loadPluginBundle(builtPluginsFolder() + QLatin1Char('/') + bundleName + QStringLiteral(".plugin"),
                                   services, &reason);
    if (!plugin) {
        // Records the failure without leaving the function, so callers must check the returned
        // instance before using it.
        ADD_FAILURE() << "bundle " << bundleName.toStdString() << " refused: " << reason.toStdString();
        return {};
    }
    // Defaults go in before the menu item is built, so that settings read while building it
    // already have values.
    if (auto defaults = plugin->instance->defaultsDictionary(plugin->bundle))
        services.defaults->registerDefaults(*defaults);
    plugin->instance->pluginMenuItem();
    return std::move(*plugin);
}

namespace {

// A child that exits without reading its input must not kill the test with SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size)
{
    // SIGPIPE is blocked for this thread only. A failed write leaves it pending, and sigtimedwait
    // with a zero timeout removes it; otherwise restoring the mask would deliver it.
    sigset_t pipeSignal, saved;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EPIPE) {
        const timespec now {};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return n;
}

} // namespace

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    // posix_spawn rather than QProcess: under ThreadSanitizer, QProcess's way of starting a child
    // hides the starting thread's later locks from the sanitizer, which then reports races in
    // whatever the test does next.
    ProgramRun run;
    // Close-on-exec keeps these descriptors out of the child, while the dup2 copies lose the flag
    // and survive as 0, 1 and 2. If the child inherited the write end of its own input, it would
    // never see end of file.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        run.err = QByteArray("pipe: ") + strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<QByteArray> argBytes { program.toLocal8Bit() };
    for (const QString &a : arguments)
        argBytes.push_back(a.toLocal8Bit());
    // The pointers refer to buffers owned by argBytes, so they are taken once it is complete, and
    // it must live until the spawn returns.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up the child's ends; while it held the write ends, the outputs could
    // not reach end of file.
    for (int fd : { in[0], out[1], err[1] })
        close(fd);
    // posix_spawnp returns its error number instead of setting errno. The exit code stays -1.
    if (spawned != 0) {
        for (int fd : { in[1], out[0], err[0] })
            close(fd);
        run.err = "cannot start " + program.toLocal8Bit() + ": " + strerror(spawned);
        return run;
    }

    // Feed standard input and read both outputs at once, so that neither side blocks the other.
    qsizetype fed = 0;
    int toChild = in[1];
    // Non-blocking, so that input larger than the pipe's free space gives a short write or EAGAIN
    // instead of stalling the reads.
    fcntl(toChild, F_SETFL, fcntl(toChild, F_GETFL) | O_NONBLOCK);
    if (input.isEmpty()) {
        close(toChild);
        toChild = -1;
    }
    const QDeadlineTimer deadline(60000);
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && !deadline.hasExpired()) {
        // poll skips negative descriptors and reports no events for them, so finished streams can
        // stay in the array.
        pollfd fds[3]
            = { { outOpen ? out[0] : -1, POLLIN, 0 }, { errOpen ? err[0] : -1, POLLIN, 0 }, { toChild, POLLOUT, 0 } };
        if (poll(fds, 3, int(std::min<qint64>(deadline.remainingTime(), 1000))) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so reading goes on until it
            // returns 0.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? run.out : run.err).append(buffer, n);
            else if (n == 0 || errno != EINTR)
                (i == 0 ? outOpen : errOpen) = false;
        }
        if (toChild >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // If the first write takes 65536 of 100000 bytes, the next one starts there and offers
            // the remaining 34464.
            const ssize_t n = writeWithoutSigpipe(toChild, input.constData() + fed, size_t(input.size() - fed));
            if (n > 0)
                fed += n;
            // Any other error, such as EPIPE from a child that stopped reading, drops the rest of
            // the input without failing the run.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
                close(toChild);
                toChild = -1;
            }
        }
    }
    if (toChild >= 0)
        close(toChild);
    close(out[0]);
    close(err[0]);
    // An output still open here means the deadline passed or poll failed. The kill lets waitpid
    // return, and death by signal is reported as -1.
    if (outOpen || errOpen)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

QString writeScript(const QString &folder, const QString &name, const QStringList &lines)
{
    const QString path = QDir(folder).filePath(name);
    writeFileAtomically(path, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return path;
}

} // namespace varnhold::testkit

namespace varnhold::testkit {

QString pluginFolderWith(const QString &root, const QStringList &bundleNames)
{
    // Tries plugins, then plugins-2, plugins-3 and so on, so links from an earlier call never mix
    // with these.
    QString folder = root + QStringLiteral("/plugins");
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = root + QStringLiteral("/plugins-%1").arg(n);
    QDir().mkpath(folder);
    for (const QString &name : bundleNames)
        QFile::link(builtPluginsFolder() + QLatin1Char('/') + name + QStringLiteral(".plugin"),
                    folder + QLatin1Char('/') + name + QStringLiteral(".plugin"));
    return folder;
}

ProgramRun playScript(const QString &script, const QString &pluginsFolder, const QStringList &extra)
{
    return runProgram(varnholdProgram(),
                      QStringList { QStringLiteral("play"), script, QStringLiteral("--plugins"), pluginsFolder }
                          + extra);
}

} // namespace varnhold::testkit
