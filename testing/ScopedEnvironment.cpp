/*
 * Replaces an environment variable in the constructor and restores its earlier state in the
 * destructor.
 */
#include "ScopedEnvironment.h"

#include <QtGlobal>

namespace varnhold::testkit {

ScopedEnvironment::ScopedEnvironment(const char *name, const std::optional<QByteArray> &value)
    : m_name(name)
{
    // A variable set to an empty value is saved too, so it comes back empty rather than unset.
    if (qEnvironmentVariableIsSet(name))
        m_saved = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_saved)
        qputenv(m_name, *m_saved);
    else
        qunsetenv(m_name);
}

} // namespace varnhold::testkit
