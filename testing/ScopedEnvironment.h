#pragma once
// Sets (or, with nullopt, unsets) an environment variable for the life of the object.

#include <QByteArray>

#include <optional>

namespace varnhold::testkit {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::optional<QByteArray> &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

} // namespace varnhold::testkit
