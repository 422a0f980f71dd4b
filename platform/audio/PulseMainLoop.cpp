/*
 * Runs a PulseAudio main loop by hand on the calling thread, so that asynchronous requests can be
 * waited for in place. The constructor connects and pumps iterate() until the context is ready or
 * fails; complete() then pumps it in the same way for one operation. Both draw on a single
 * deadline fixed at construction: with a 2 s timeout and 1.5 s spent connecting, 0.5 s is left for
 * all later operations together.
 */
#include "PulseMainLoop.h"

namespace varnhold::pulse {

BlockingConnection::BlockingConnection(std::chrono::milliseconds timeout)
    : m_deadline(std::chrono::steady_clock::now() + timeout)
{
    m_loop = pa_mainloop_new();
    if (!m_loop)
        return;
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Varnhold");
    if (!m_context)
        return;
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            m_ready = true;
            return;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || !iterate())
            return;
    }
}

BlockingConnection::~BlockingConnection()
{
    // The context works through the loop's API table, so it goes before the loop. Either pointer
    // may be null after a constructor that gave up early.
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop)
        pa_mainloop_free(m_loop);
}

bool BlockingConnection::iterate()
{
    const auto left
        = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    // Prepare, poll and dispatch must run in this order. The time left caps the poll, so a silent
    // server wakes us at the deadline, and the next call returns false.
    if (pa_mainloop_prepare(m_loop, int(left.count())) < 0)
        return false;
    if (pa_mainloop_poll(m_loop) < 0)
        return false;
    return pa_mainloop_dispatch(m_loop) >= 0;
}

bool BlockingConnection::complete(pa_operation *op)
{
    if (!op)
        return false;
    bool done = false;
    for (;;) {
        const pa_operation_state_t state = pa_operation_get_state(op);
        if (state == PA_OPERATION_DONE) {
            done = true;
            break;
        }
        if (state == PA_OPERATION_CANCELLED || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || !iterate())
            break;
    }
    // An abandoned operation is cancelled so that its callback cannot run later with data the
    // caller has already let go.
    if (!done)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

} // namespace varnhold::pulse
