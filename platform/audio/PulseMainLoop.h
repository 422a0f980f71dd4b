#pragma once
// Helpers for a short, blocking conversation with the PulseAudio server on the calling
// thread, bounded in time so that a stuck server cannot hang the caller.

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>

namespace varnhold::pulse {

class BlockingConnection {
public:
    // Connects without autospawning; ready() tells whether it worked.
    explicit BlockingConnection(std::chrono::milliseconds timeout);
    ~BlockingConnection();
    BlockingConnection(const BlockingConnection &) = delete;
    BlockingConnection &operator=(const BlockingConnection &) = delete;

    bool ready() const { return m_ready; }
    pa_context *context() const { return m_context; }
    // Runs the loop until `op` is done; false on timeout or a lost connection. Takes `op`.
    bool complete(pa_operation *op);

private:
    bool iterate();

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_ready = false;
};

} // namespace varnhold::pulse
