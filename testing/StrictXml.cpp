/*
 * Parses a property list with a separate Python process and hands back its verdict together with
 * the value as JSON. The child's output and error streams go to two files in a temporary folder,
 * and these are read only after the child has been waited for. The folder lives as long as the
 * call, so the result holds copies and no paths.
 */
#include "StrictXml.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char **environ;

namespace varnhold::testkit {

// posix_spawn, not QProcess: Qt starts its child in the parent's memory (vfork-like), and
// under ThreadSanitizer what the child does there corrupts the parent's record of its locks.
StrictReading readPropertyListStrictly(const QString &path)
{
    StrictReading reading;
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("out")));
    const QByteArray err = QFile::encodeName(dir.filePath(QStringLiteral("err")));
    const QByteArray file = QFile::encodeName(path);
    const char *script = "import json, plistlib, sys\n"
                         "value = plistlib.load(open(sys.argv[1], 'rb'))\n"
                         "print(json.dumps(value, default=str, ensure_ascii=True, sort_keys=True))\n";
    // These are pointers into `script` and `file`, so both must outlive the spawn. The list ends
    // with the null that posix_spawn requires. After `-c`, Python counts the next argument as
    // `sys.argv[1]`.
    std::vector<char *> argv { const_cast<char *>("/usr/bin/python3"), const_cast<char *>("-c"),
                               const_cast<char *>(script), const_cast<char *>(file.constData()), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // posix_spawn returns an error number instead of setting errno, so any value but 0 means there
    // is no child to wait for.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) {
        reading.error = QStringLiteral("python3 did not run");
        return reading;
    }
    auto contents = [](const QByteArray &name) {
        QFile f(QFile::decodeName(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // A child ended by a signal has no exit status and counts as not ok.
    reading.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    reading.json = contents(out).trimmed();
    if (!reading.ok) {
        // Python prints the exception itself on the last line of a traceback. Splitting empty
        // output still gives one empty element, so `last()` has something to return.
        const QList<QByteArray> lines = contents(err).trimmed().split('\n');
        reading.error = QString::fromUtf8(lines.last());
    }
    return reading;
}

} // namespace varnhold::testkit
