/*
 * Posts a function to the event loop of the context's thread and returns without waiting for it.
 * Under ThreadSanitizer the hand-over between the threads is also announced by hand.
 */
#include <varnhold/foundation/QueuedCall.h>

#include <QObject>

#include <memory>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// In the runtime, not in every compiler's header.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace varnhold {

void invokeQueued(QObject *context, std::function<void()> fn)
{
#if defined(__SANITIZE_THREAD__)
    // Shared by both sides only for its address: the release here pairs with the acquire before
    // fn, so earlier writes of the caller count as visible to it.
    auto token = std::make_shared<char>();
    __tsan_release(token.get());
    __tsan_ignore_thread_begin();
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn), token]() mutable {
            __tsan_acquire(token.get());
            fn();
            fn = nullptr;
        },
        Qt::QueuedConnection);
    __tsan_ignore_thread_end();
#else
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn)]() mutable {
            fn();
            // Drops whatever fn captured right after the call, on the context's thread, rather
            // than when the queued event is destroyed.
            fn = nullptr;
        },
        Qt::QueuedConnection);
#endif
}

} // namespace varnhold
