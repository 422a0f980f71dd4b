#pragma once
// Something that runs closures: a thread of its own, a pool, or the calling thread.

#include <QString>

#include <functional>

namespace varnhold {

class Executor {
public:
    virtual ~Executor() = default;
    virtual QString label() const = 0;
    // Runs `fn` later (threaded executors) or now (inline executors). Safe from any thread.
    virtual void post(std::function<void()> fn) = 0;
};

} // namespace varnhold
