/*
 * Keeps a PulseAudio context alive on a threaded loop and turns libpulse's asynchronous replies
 * into blocking calls. A caller holding the loop lock starts a request and sleeps in `waitLocked`;
 * callbacks on the loop thread update state and signal, and the caller then tests its condition
 * again. A context that is no longer ready is replaced at the next request.
 */
#include "PulseConnection.h"

#include <varnhold/time/Executors.h>

#include <pulse/introspect.h>
#include <pulse/timeval.h>

namespace varnhold::pulse {
namespace {

using namespace std::chrono_literals;

// Applies to each wait separately: a sink lookup that must first connect can take about twice
// this, six seconds.
constexpr auto kServerTimeout = 3000ms;

void signalLoop(pa_context *, void *userdata)
{
    InCallback inCallback;
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

struct SinkQuery {
    pa_threaded_mainloop *loop;
    bool found = false;
    bool done = false;
};

// For an existing sink the first call sets `found` and a second, with eol set, sets `done`; an
// unknown name gives only an error call, leaving `found` false.
void sinkFound(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    InCallback inCallback;
    auto *query = static_cast<SinkQuery *>(userdata);
    if (eol == 0 && info)
        query->found = true;
    else
        query->done = true;
    pa_threaded_mainloop_signal(query->loop, 0);
}

void wakeUp(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    InCallback inCallback;
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

} // namespace

Connection::Connection()
    : m_completions(makeThreadExecutor(QStringLiteral("sound completions")))
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop)
        pa_threaded_mainloop_start(m_loop);
}

Connection::~Connection()
{
    if (!m_loop)
        return;
    {
        LoopLock lock(m_loop);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    // Stopping waits for the loop thread, which may need the lock, so the lock is released before
    // this.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

pa_context *Connection::readyContextLocked()
{
    if (!m_loop)
        return nullptr;
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return m_context;
    if (m_context) {
        // Cleared first, because disconnecting changes the state and would call back into
        // `signalLoop`.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Varnhold");
    if (!m_context)
        return nullptr;
    pa_context_set_state_callback(m_context, signalLoop, m_loop);
    // NOAUTOSPAWN keeps libpulse from starting a server when none runs. A context that fails here
    // or below stays in `m_context` until the next call discards it.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    const bool settled = waitLocked(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            // Failed and terminated states also end the wait, so a refused connection need not use
            // up the timeout.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kServerTimeout);
    if (settled && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return m_context;
    return nullptr;
}

bool Connection::sinkExistsLocked(const QString &name)
{
    pa_context *context = readyContextLocked();
    if (!context)
        return false;
    SinkQuery query { m_loop };
    pa_operation *op = pa_context_get_sink_info_by_name(context, name.toUtf8().constData(), sinkFound, &query);
    if (!op)
        return false;
    const bool done = waitLocked([&] { return query.done; }, kServerTimeout);
    // `query` lives on this stack frame, so a late reply must not reach `sinkFound` after the
    // return.
    if (!done)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return done && query.found;
}

bool Connection::waitLocked(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(std::chrono::microseconds(timeout).count()));
    // Without this timer a silent server would leave the wait below asleep for good, as the
    // deadline is tested only after a wake-up. 3000 ms becomes 3,000,000 µs here.
    pa_time_event *timer = api->time_new(api, &when, wakeUp, m_loop);
    bool result = false;
    for (;;) {
        // Tested on every round, since a signal may be meant for another waiter or come before the
        // reply is complete.
        if (done()) {
            result = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // The wait gives the lock to the loop thread until it signals.
        lockGivenBack();
        pa_threaded_mainloop_wait(m_loop);
        lockTaken();
    }
    if (timer)
        api->time_free(timer);
    return result;
}

} // namespace varnhold::pulse
