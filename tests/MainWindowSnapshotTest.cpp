// The main window as a user sees it, in each language.

#include "MainWindowFixture.h"

#include <span>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

constexpr QSize kMainWindowSnapshotSize { 820, 480 };

TEST(MainWindow, LooksAsReviewedInEachLanguage)
{
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        Viewer viewer(language.locale);
        std::vector<ViewerEvent> events = fewComments();
        FeedSource &source = viewer.attach({ events.front() });
        // Each comment comes at its time, so the plug-ins' posts are stamped as a viewer would.
        for (ViewerEvent &event : std::span(events).subspan(1)) {
            viewer.clock->setNow(Clock::toNanos(std::get<CommentArrived>(event).comment.rawDate));
            source.feed(std::move(event));
            viewer.settle();
        }
        viewer.clock->setNow(Clock::toNanos(kStart.addSecs(5 * 60 + 30)));
        viewer.window->refreshStatus();
        const std::string snapshot = std::string("tests/snapshots/main-window-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*viewer.window, kMainWindowSnapshotSize), snapshot.c_str()));
    }
}

} // namespace
