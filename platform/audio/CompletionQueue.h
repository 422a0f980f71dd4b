#pragma once
// A thread of its own that runs completion calls in order, so that sound delegates are
// never called from inside the PulseAudio loop (where calling back into libpulse would
// dead-lock).

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace varnhold {

class CompletionQueue {
public:
    CompletionQueue();
    // Runs what is queued, then stops. Safe from inside one of its own calls.
    ~CompletionQueue();
    CompletionQueue(const CompletionQueue &) = delete;
    CompletionQueue &operator=(const CompletionQueue &) = delete;

    void post(std::function<void()> fn);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> calls;
        bool stopping = false;
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace varnhold
