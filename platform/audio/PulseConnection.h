#pragma once
// One connection to the PulseAudio server on a threaded loop, shared by every sound of a
// factory. Connected on first use and again after the server went away.
//
// Locking: functions ending in "Locked" need the loop's lock (LoopLock); callbacks of
// libpulse run on the loop thread with the lock held, and start with an InCallback.

#include <varnhold/time/Executor.h>

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace varnhold::pulse {

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    pa_threaded_mainloop *loop() const { return m_loop; }
    // A ready context, connecting if needed; nullptr when no server answers.
    pa_context *readyContextLocked();
    bool sinkExistsLocked(const QString &name);
    // Waits on the loop (releasing the lock meanwhile) until `done` holds; false on timeout.
    bool waitLocked(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    void signalLocked() { pa_threaded_mainloop_signal(m_loop, 0); }
    // Runs `fn` on the completion thread: a thread of its own, so that sound delegates are
    // never called from inside the loop (where calling back into libpulse would dead-lock).
    void post(std::function<void()> fn) { m_completions->post(std::move(fn)); }

private:
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::shared_ptr<Executor> m_completions;
};

// libpulse is not built with ThreadSanitizer, which therefore cannot see the loop lock change
// hands between the loop thread and ours and would report every access made under it. These
// two tell it where the lock is taken and given back; in other builds they do nothing. One
// token stands for every loop's lock, because a callback must take it before it reads anything
// (such as which loop it belongs to).
#if defined(__SANITIZE_THREAD__)
inline char loopLockToken;
inline void lockTaken()
{
    __tsan_acquire(&loopLockToken);
}
inline void lockGivenBack()
{
    __tsan_release(&loopLockToken);
}
#else
inline void lockTaken() { }
inline void lockGivenBack() { }
#endif

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
        lockTaken();
    }
    ~LoopLock()
    {
        lockGivenBack();
        pa_threaded_mainloop_unlock(m_loop);
    }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// Opens every libpulse callback on the threaded loop: libpulse runs it holding the loop lock.
struct InCallback {
    InCallback() { lockTaken(); }
    ~InCallback() { lockGivenBack(); }
    InCallback(const InCallback &) = delete;
    InCallback &operator=(const InCallback &) = delete;
};

} // namespace varnhold::pulse
