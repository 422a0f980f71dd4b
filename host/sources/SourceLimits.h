#pragma once
// What every source of comments holds its input to, whatever its format: the dates the
// viewer's nanosecond clock holds whole, and whole numbers every JSON reader holds exactly.

#include <cstdint>

namespace varnhold::limits {

// The years the nanosecond clock holds whole, leaving months to spare for timers set near
// the end.
constexpr std::int64_t kEarliestNanos = -9'214'560'000LL * 1'000'000'000LL; // 1678-01-01T00:00:00Z
constexpr std::int64_t kLatestNanos = 9'214'646'400LL * 1'000'000'000LL; // 2262-01-01T00:00:00Z
// Whole numbers (comment numbers, premium, acquaintance, firstComment) up to 2^53 - 1.
constexpr std::int64_t kMaxWholeNumber = 9'007'199'254'740'991;

} // namespace varnhold::limits
