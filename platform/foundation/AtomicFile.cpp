#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace varnhold {
namespace {
std::function<bool(const QString &)> &failureHook()
{
    static std::function<bool(const QString &)> hook;
    return hook;
}
} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (failureHook() && failureHook()(path)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace testing_seams {
void setAtomicWriteFailureHook(std::function<bool(const QString &)> hook)
{
    failureHook() = std::move(hook);
}
} // namespace testing_seams

} // namespace varnhold
