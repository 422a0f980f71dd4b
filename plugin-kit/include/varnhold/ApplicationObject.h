#pragma once
// The viewer's application object: its run loop and a value store kept by key.

#include <varnhold/HostInterface.h>

#include <QVariantMap>

#include <functional>
#include <mutex>

namespace varnhold {

class Clock;

class ApplicationObject final : public Application {
public:
    // The run loop runs on a serial executor of `clock`: a thread of its own on the real
    // clock, the thread that moves the clock on the manual one.
    explicit ApplicationObject(const std::shared_ptr<Clock> &clock);

    std::shared_ptr<RunLoop> runloop() const override { return m_runloop; }
    void storeValue(const QVariant &value, const QString &key) override;
    QVariant restoreValueForKey(const QString &key) const override;
    void removeValueForKey(const QString &key) override;
    void connectToProgram(const QString &program) override;

    // What connectToProgram() does; the viewer sets it once at start-up (before any
    // plug-in runs). Without one the call does nothing.
    void setProgramConnector(std::function<void(const QString &program)> connector);

private:
    std::function<void(const QString &)> m_connector;
    std::shared_ptr<RunLoop> m_runloop;
    mutable std::mutex m_mutex;
    QVariantMap m_values;
};

} // namespace varnhold
