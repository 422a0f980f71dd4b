#pragma once
// The middle of a benchmark's samples: what one run's spike in either direction leaves alone.

#include <algorithm>
#include <vector>

// The middle value; of an even count, the upper of the two in the middle. 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}
