/*
 * Keeps values by key, a run loop on the given clock, and a replaceable callback that connects to
 * a program. The values and the callback share one mutex.
 */
#include <varnhold/ApplicationObject.h>

#include <varnhold/time/RunLoop.h>

namespace varnhold {

ApplicationObject::ApplicationObject(const std::shared_ptr<Clock> &clock)
    : m_runloop(std::make_shared<RunLoop>(clock, clock->makeSerialExecutor(QStringLiteral("runloop"))))
{
}

void ApplicationObject::storeValue(const QVariant &value, const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_values.insert(key, value);
}

QVariant ApplicationObject::restoreValueForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    // A missing key gives an invalid QVariant.
    return m_values.value(key);
}

void ApplicationObject::removeValueForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

void ApplicationObject::connectToProgram(const QString &program)
{
    std::function<void(const QString &)> connector;
    {
        // Copied out under the lock and called after it is released, so the callback can use this
        // object without blocking on m_mutex.
        std::lock_guard lock(m_mutex);
        connector = m_connector;
    }
    if (connector)
        connector(program);
}

void ApplicationObject::setProgramConnector(std::function<void(const QString &)> connector)
{
    std::lock_guard lock(m_mutex);
    m_connector = std::move(connector);
}

} // namespace varnhold
