/*
 * Tells whether the calling thread holds a role, and ends the process when a caller reports a
 * breach; the comment role is a flag each thread sets for itself, the main role comes from the
 * application object.
 */
#include <varnhold/foundation/ThreadRole.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace varnhold {
namespace {
thread_local bool t_commentThread = false;
}

void markCurrentThread(ThreadRole role)
{
    if (role == ThreadRole::Comment)
        t_commentThread = true;
}

bool isCurrentThread(ThreadRole role)
{
    switch (role) {
    case ThreadRole::Main: {
        const QCoreApplication *app = QCoreApplication::instance();
        // Before the application object exists, any thread passes as main.
        return !app || app->thread() == QThread::currentThread();
    }
    case ThreadRole::Comment:
        return t_commentThread;
    }
    return false;
}

void threadRoleViolation(ThreadRole role, const char *function, const char *file, int line)
{
    std::fprintf(stderr, "varnhold: %s (%s:%d) must run on the %s thread\n", function, file, line,
                 role == ThreadRole::Main ? "main" : "comment");
    std::abort();
}

} // namespace varnhold
