/*
 * Converts between nanosecond counts, UTC date-times and seconds in floating point.
 */
#include <varnhold/time/Clock.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace varnhold {

QDateTime Clock::now() const
{
    return fromNanos(nowNanos());
}

QDateTime Clock::fromNanos(std::int64_t ns)
{
    // Division truncates towards zero, so negative times need a step down: -1 ns gives 0, then -1
    // ms, the millisecond it lies in.
    std::int64_t ms = ns / 1'000'000;
    if (ns % 1'000'000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::int64_t Clock::secondsToNanos(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    const double ns = seconds * double(kNanosPerSecond);
    // Clamp to about 292 years either way.
    if (ns >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max() / 2;
    if (ns <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min() / 2;
    return std::int64_t(std::llround(ns));
}

} // namespace varnhold
