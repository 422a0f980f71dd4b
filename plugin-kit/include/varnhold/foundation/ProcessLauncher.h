#pragma once
// Runs a program and waits for it to end. The program is started directly from its path,
// never through a shell and without a PATH search, so an argument is passed on as it is,
// whatever it contains.
//
// Threads: run() may be called from any thread and blocks the caller until the program
// has exited. Standard input is /dev/null; output goes where ours goes.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace varnhold {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // The exit status; nullopt when the program could not be started or was killed by a
    // signal. An empty `currentDirectory` keeps ours.
    virtual std::optional<int> run(const QString &launchPath, const QStringList &arguments,
                                   const QString &currentDirectory)
        = 0;
};

std::shared_ptr<ProcessLauncher> makeRealProcessLauncher();

} // namespace varnhold
