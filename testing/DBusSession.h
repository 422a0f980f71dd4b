#pragma once
// A private session bus for one test suite: `dbus-daemon --session` on a socket in a
// temporary folder. While it runs, DBUS_SESSION_BUS_ADDRESS points at it, so posters made
// in this process (and programs it starts) use it and never the user's own bus.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace varnhold::testkit {

class DBusSession {
public:
    DBusSession() = default;
    ~DBusSession() { stop(); }
    DBusSession(const DBusSession &) = delete;
    DBusSession &operator=(const DBusSession &) = delete;

    // Starts the bus and waits until it prints its address; false (with a reason) otherwise.
    bool start(QString *error = nullptr);
    void stop();
    QString address() const { return m_address; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    std::optional<QByteArray> m_saved;
};

} // namespace varnhold::testkit
