/*
 * Runs posted calls one at a time on a single thread, outside the mutex. Queue and thread share
 * the State, which therefore survives a queue destroyed by one of its own calls.
 */
#include "CompletionQueue.h"

namespace varnhold {

CompletionQueue::CompletionQueue()
    : m_state(std::make_shared<State>())
    , m_thread(&CompletionQueue::run, m_state)
{
}

CompletionQueue::~CompletionQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    // The last sound may be released by one of our own calls; the thread then ends by itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void CompletionQueue::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.push_back(std::move(fn));
    }
    m_state->wake.notify_one();
}

void CompletionQueue::run(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->calls.empty(); });
        // Empty here implies stopping, so calls still queued run first.
        if (state->calls.empty())
            return;
        std::function<void()> fn = std::move(state->calls.front());
        state->calls.pop_front();
        lock.unlock();
        fn();
        // Destroys the captures while unlocked: they may own the last sound, whose release can
        // re-enter the destructor and take this mutex.
        fn = nullptr;
        lock.lock();
    }
}

} // namespace varnhold
