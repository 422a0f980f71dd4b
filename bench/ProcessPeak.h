#pragma once
// The memory high-water mark of a running process, for benchmarks that start the viewer.

#include <QFile>
#include <QString>

// In kB, from /proc/PID/status (0 once the process is gone). Read while the child runs:
// a fork's rusage would count the benchmark's own pages as well.
inline long peakKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}
