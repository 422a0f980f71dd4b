#pragma once
// Runs a function on the thread of a Qt object, through that thread's event queue.
//
// Qt is not built with ThreadSanitizer, which cannot see the queue's own locking and would
// report the closure's hand-over as a race: the queue's allocations on the posting side are
// left out of its view, and the closure's contents are handed over explicitly (released
// where it is posted, acquired where it runs).
//
// Threads: any; `fn` runs on `context`'s thread (or is dropped with the object).

#include <functional>

class QObject;

namespace varnhold {

void invokeQueued(QObject *context, std::function<void()> fn);

} // namespace varnhold
