#pragma once
// What a live connection reports, handed to the main thread in one queue, so that the
// plug-ins' actions and the connection's transcript events keep their order even while a
// delivery runs the main thread's events.
//
// Bounded by back-pressure rather than by waiting: once kHigh items wait, backlogged()
// says so and the connection reads its comment streams no further (LiveCallbacks::
// backlogged); once the main thread has taken the queue down to kLow, `resume` is called
// (LiveConnection::resumeReading). Neither side ever waits for the other, so a stop or a
// disconnect cannot wait on a full queue. One queued call takes everything waiting.
//
// Threads: post() and backlogged() from any thread; drain() and `resume` on the main thread.

#include <deque>
#include <functional>
#include <mutex>

namespace varnhold::live {

class MainHandOver {
public:
    static constexpr std::size_t kHigh = 2000;
    static constexpr std::size_t kLow = 500;
    using Item = std::function<void()>;

    void setResume(std::function<void()> resume) { m_resume = std::move(resume); }
    // Queues `item` and, unless one is on its way, a call of drain() on the main thread.
    void post(Item item);
    // True when kHigh items or more wait: `resume` follows once the queue is down to kLow.
    bool backlogged();
    // Runs what waits, in order; nothing when called from within one of its items.
    void drain();

private:
    std::mutex m_mutex;
    std::deque<Item> m_items;
    bool m_scheduled = false;
    bool m_resumeWanted = false;
    bool m_draining = false;
    std::function<void()> m_resume;
};

} // namespace varnhold::live
