// The "time" attribute's number format against the C library's own "%.16g".

#include "CommentLogDocument.h"

#include <clocale>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(TimeFormatTest, MatchesPrintfG16InTheCLocale)
{
    const double values[] = { 0.0,
                              -0.0,
                              1.0,
                              0.1,
                              1.0 / 3.0,
                              1767225600.0,
                              1767225600.123,
                              1767225600.5,
                              -1.5,
                              1e15,
                              1e16,
                              12345678901234567.0,
                              123456789.0123456789,
                              1e-5,
                              0.0001,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min() };
    // The viewer runs in the user's locale; the attribute must still use a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    for (double value : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.16g", value);
        EXPECT_EQ(varnhold::formatSecondsSince1970(value).toStdString(), std::string(expected)) << expected;
    }
}

} // namespace
