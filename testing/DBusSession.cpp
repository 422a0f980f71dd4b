/*
 * Runs a dbus-daemon child process and points this process's session bus variable at it. start()
 * saves the old value once the daemon has printed its address; stop() ends the daemon, puts the
 * variable back and removes the folder. A failed start() goes through stop() too, so nothing half
 * built stays behind.
 */
#include "DBusSession.h"

namespace varnhold::testkit {

bool DBusSession::start(QString *error)
{
    auto failed = [&](const QString &reason) {
        if (error)
            *error = reason;
        stop();
        return false;
    };
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return failed(QStringLiteral("no temporary folder"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral("dbus-daemon"),
                     { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + m_dir->filePath(QStringLiteral("bus")) });
    if (!m_process->waitForStarted(5000))
        return failed(QStringLiteral("cannot start dbus-daemon: ") + m_process->errorString());
    // Output may arrive in pieces, so wait for a whole line; the five seconds count anew for each
    // piece.
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(5000))
            return failed(QStringLiteral("dbus-daemon printed no address: ")
                          + QString::fromLocal8Bit(m_process->readAllStandardError()));
    }
    m_address = QString::fromUtf8(m_process->readLine()).trimmed();
    if (!m_saved)
        m_saved = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") ? qgetenv("DBUS_SESSION_BUS_ADDRESS")
                                                                        : QByteArray();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

void DBusSession::stop()
{
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    if (m_saved) {
        // Empty stands for a variable that was not set, so it is removed rather than set to
        // nothing.
        if (m_saved->isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", *m_saved);
        m_saved.reset();
    }
    // Last, because the daemon's socket lies in this folder.
    m_dir.reset();
    m_address.clear();
}

} // namespace varnhold::testkit
