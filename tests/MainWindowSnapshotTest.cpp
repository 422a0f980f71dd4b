// The main window as a user sees it, in each language.

#include "MainWindowFixture.h"

#include <QInputDialog>
#include <QScrollBar>
#include <QTableView>

#include <span>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

constexpr QSize kMainWindowSnapshotSize { 820, 480 };
constexpr QSize kBusySnapshotSize { 900, 640 };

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

// A busy list: every mark, comment art expanded on the row the user is on, muted comments
// counted, and the button for what came while the user read back.
TEST(MainWindow, BusyListLooksAsReviewedInEachLanguage)
{
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        TemporaryProfile kept;
        Viewer viewer(language.locale, { QStringLiteral("Rejoinly") }, kept.path(QStringLiteral("viewers.plist")));
        viewer.session->viewers()->setMuted(QStringLiteral("666"), true);
        FeedSource &source = viewer.attach({ program() });
        const QString art = QStringLiteral("　　∧＿∧\n　（　´∀｀）＜ わこつ\n　（　　　　）\n　｜ ｜　|\n　（_＿)＿）");
        quint64 no = 0;
        auto say = [&](const QString &text, qint64 at, const QString &id, auto &&shape) {
            CommentArrived c = comment(++no, text, at, {}, id);
            shape(c);
            viewer.clock->setNow(Clock::toNanos(c.comment.rawDate));
            source.feed(std::move(c));
            viewer.settle();
        };
        auto plain = [](CommentArrived &) {};
        auto past = [](CommentArrived &c) { c.history = true; };
        auto first = [](CommentArrived &c) { c.comment.firstComment = true; };
        auto premium = [](CommentArrived &c) { c.comment.premium = 1; };
        auto anonymous = [](CommentArrived &c) {
            c.comment.anonymous = true;
            c.comment.firstComment = true;
        };
        auto owner = [](CommentArrived &c) {
            c.comment.premium = 3;
            c.comment.owner = true;
        };
        auto ng = [](CommentArrived &c) { c.comment.NG = true; };
        auto official = [](CommentArrived &c) { c.comment.premium = 6; };
        say(QStringLiteral("前枠おつ"), -300, QStringLiteral("501"), past);
        say(QStringLiteral("初見です"), 12, QStringLiteral("12345"), first);
        say(QStringLiteral("わこつ"), 20, QStringLiteral("a:Xk3pQ9"), anonymous);
        say(QStringLiteral("プレミアムから失礼"), 31, QStringLiteral("777"), premium);
        say(QStringLiteral("/info 3 好きなゲームの話で盛り上がっています"), 40, {}, owner);
        say(QStringLiteral("今日はゲームの話をします"), 52, {}, owner);
        say(QStringLiteral("うざい"), 60, QStringLiteral("666"), plain); // muted
        say(QStringLiteral("（NG）"), 70, QStringLiteral("888"), ng);
        say(QStringLiteral("/nicoad {\"totalAdPoint\":500,\"message\":\"たろうさんが広告しました\"}"), 81, {},
            official);
        say(art, 95, QStringLiteral("12345"), plain);
        for (int i = 0; i < 23; ++i)
            say(QStringLiteral("コメント %1 %2")
                    .arg(i + 1)
                    .arg(i % 3 ? QStringLiteral("草") : QStringLiteral("それな")),
                100 + i * 7, QStringLiteral("%1").arg(900 + i % 5), plain);
        viewer.window->resize(kBusySnapshotSize);
        viewer.window->show();
        QCoreApplication::processEvents();
        QTableView &list = viewer.window->commentView();
        const int artRow = viewer.column(CommentListModel::TextColumn).indexOf(art);
        list.setCurrentIndex(list.model()->index(artRow, CommentListModel::TextColumn));
        list.scrollTo(list.model()->index(artRow, 0), QAbstractItemView::PositionAtBottom);
        for (int i = 0; i < 6; ++i)
            say(QStringLiteral("新着 %1").arg(i + 1), 300 + i, QStringLiteral("%1").arg(950 + i), plain);
        say(QStringLiteral("まだいる"), 310, QStringLiteral("666"), plain); // muted
        ASSERT_GE(no, 40U);
        viewer.clock->setNow(Clock::toNanos(kStart.addSecs(5 * 60 + 30)));
        viewer.window->refreshStatus();
        const std::string snapshot = std::string("tests/snapshots/main-window-busy-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*viewer.window, kBusySnapshotSize), snapshot.c_str()));

        viewer.window->askHandleName(QStringLiteral("12345"));
        auto *dialog = viewer.window->findChild<QInputDialog *>(QStringLiteral("dialogHandleName"));
        ASSERT_TRUE(dialog);
        dialog->setTextValue(QStringLiteral("たろう"));
        const std::string dialogShot = std::string("tests/snapshots/handle-dialog-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*dialog, dialog->sizeHint()), dialogShot.c_str()));
        dialog->reject();
        viewer.window->close();
    }
}

} // namespace
