// The streaming page of a new program as the start sequences find it: the URL pattern built
// from the service domain setting, and the program number at its end.

#include "StartSequence.h"

#include <varnhold/foundation/OnigPattern.h>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

// The domain setting is pattern text between the fixed parts.
TEST(StreamingPage, TheDomainSettingGoesIntoThePattern)
{
    const struct {
        const char *domain;
        const char *page;
        std::optional<QString> found;
    } cases[] = {
        { "live.test", "<a href=\"http://live.live.test/watch/lv12345\">",
          QStringLiteral("http://live.live.test/watch/lv12345") },
        { "live.test", "http://live2.live.test/watch/lv7 and more",
          QStringLiteral("http://live2.live.test/watch/lv7") },
        { "live.test", "http://live.liveXtest/watch/lv1", QStringLiteral("http://live.liveXtest/watch/lv1") },
        { "live.test", "https://live.live.test/watch/lv1", std::nullopt },
        { "live.test", "http://live.live.test/watch/co1", std::nullopt },
        { "", "http://live./watch/lv1", QStringLiteral("http://live./watch/lv1") },
    };
    for (const auto &c : cases) {
        const OnigPattern pattern(streamingPageUrlPattern(QString::fromUtf8(c.domain)));
        ASSERT_TRUE(pattern.isValid()) << c.domain;
        EXPECT_EQ(pattern.firstGroup(QString::fromUtf8(c.page)), c.found) << c.domain << " " << c.page;
    }
}

TEST(StreamingPage, TheProgramNumberIsTheLastPathComponent)
{
    EXPECT_EQ(programNumberOf(QStringLiteral("http://live.live.test/watch/lv12345")), QStringLiteral("lv12345"));
    EXPECT_EQ(nextProgramAnnouncement(QStringLiteral("lv12345")), QStringLiteral("次枠は lv12345 です"));
}

} // namespace
} // namespace varnhold
