#pragma once
// The memory high-water mark of a running process, for benchmarks that start the viewer.

#include <QFile>
#include <QString>

// A memory figure of a running process in kB, from /proc/PID/status (`field` "VmHWM:" the
// high-water mark, "VmRSS:" resident now; 0 once the process is gone).
inline long statusKilobytes(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(field);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// The high-water mark. Read while the child runs: a fork's rusage would count the
// benchmark's own pages as well.
inline long peakKilobytes(qint64 pid)
{
    return statusKilobytes(pid, "VmHWM:");
}
