#pragma once
// The executor kinds the clocks hand out.

#include <varnhold/time/Executor.h>

#include <memory>

namespace varnhold {

// Runs every closure at once on the calling thread.
std::shared_ptr<Executor> makeInlineExecutor(const QString &label);
// One thread of its own, closures in order. Its destructor runs what is queued, then joins.
std::shared_ptr<Executor> makeThreadExecutor(const QString &label);
// A few threads; closures may run side by side.
std::shared_ptr<Executor> makeConcurrentPoolExecutor(const QString &label, int threads = 4);

} // namespace varnhold
