#pragma once
// The host's comment thread: one thread for the host's life, fed by a queue. run() hands
// it one closure and waits for it to finish. A caller on the Qt main thread keeps the
// main thread's events flowing while it waits, so a closure may post to the main thread
// or block on it (MainThread::runBlocking) without a deadlock.
//
// The result of each run travels in a small shared state (not an object on the waiting
// caller's stack), so the comment thread never touches anything the caller may have
// dropped by the time it is done.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace varnhold {

class CommentThread {
public:
    CommentThread();
    // Runs what is queued, then joins.
    ~CommentThread();
    CommentThread(const CommentThread &) = delete;
    CommentThread &operator=(const CommentThread &) = delete;

    // Runs `fn` on the comment thread and returns when it has run. Called on the comment
    // thread itself, it runs `fn` at once.
    void run(const std::function<void()> &fn);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> closures;
        // closures.size(), for a look without the lock.
        std::atomic<std::size_t> queued { 0 };
        bool stopping = false;
        // The last closure ran within the spin: a waiter may look for its end before sleeping.
        std::atomic<bool> lastRunQuick { true };
    };
    static void serve(Queue &queue);

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

} // namespace varnhold
