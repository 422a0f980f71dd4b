// The main window as a user sees it, in each language.

#include "MainWindowFixture.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include <span>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// Besides sizing the plain picture, this is the window size of the scrolling and repaint tests
// below, so a change here also alters how many rows fit in those.
constexpr QSize kMainWindowSnapshotSize { 820, 480 };
constexpr QSize kBusySnapshotSize { 900, 640 };

// One picture per language, of the few comments from fewComments(). Each pass builds its own
// Viewer, whose WindowLanguage member puts the surrounding locale back before the next pass
// starts.
TEST(MainWindow, LooksAsReviewedInEachLanguage)
{
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        Viewer viewer(language.locale);
        std::vector<ViewerEvent> events = fewComments();
        // The source starts with the program event alone. The rest is fed below, where
        // std::get<CommentArrived> throws on any other kind of event, so fewComments() has to keep
        // its one ProgramStarted at the front.
        FeedSource &source = viewer.attach({ events.front() });
        // Each comment comes at its time, so the plug-ins' posts are stamped as a viewer would.
        for (ViewerEvent &event : std::span(events).subspan(1)) {
            // The date is read before the event is moved away on the next line. Settling inside
            // the loop lets the plug-ins answer while the clock still stands at this comment: 130
            // s for number 5, for instance.
            viewer.clock->setNow(Clock::toNanos(std::get<CommentArrived>(event).comment.rawDate));
            source.feed(std::move(event));
            viewer.settle();
        }
        // A fixed end time keeps the header the same in every run: 5:30 into a 30-minute program
        // leaves 24:30.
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
        // Declared before the viewer, so the folder with the viewers' file is destroyed after the
        // session that uses it.
        TemporaryProfile kept;
        Viewer viewer(language.locale, { QStringLiteral("Rejoinly") }, kept.path(QStringLiteral("viewers.plist")));
        // Muted before anything arrives, so both comments from 666 below are counted and neither
        // gets a row.
        viewer.session->viewers()->setMuted(QStringLiteral("666"), true);
        FeedSource &source = viewer.attach({ program() });
        const QString art = QStringLiteral("　　∧＿∧\n　（　´∀｀）＜ わこつ\n　（　　　　）\n　｜ ｜　|\n　（_＿)＿）");
        quint64 no = 0;
        // Numbers, dates, shapes and delivers one comment. The shape runs before the clock is set
        // and before the event is moved, so it may change any field. Settling on each call gives
        // the plug-ins' posts that comment's time, and the number goes up for muted comments too.
        auto say = [&](const QString &text, qint64 at, const QString &id, auto &&shape) {
            CommentArrived c = comment(++no, text, at, {}, id);
            shape(c);
            viewer.clock->setNow(Clock::toNanos(c.comment.rawDate));
            source.feed(std::move(c));
            viewer.settle();
        };
        auto plain = [](CommentArrived &) {};
        // The history flag sits on the arrival, not on the comment inside it as the other marks
        // do.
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
        // Five minutes before the start: this moves the manual clock back to 10:55:00 UTC, and the
        // next call takes it forward again to 12 s after the start.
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
        // From the same viewer as the first comment of the program, 12345, who is also the one the
        // name dialog is opened for at the end.
        say(art, 95, QStringLiteral("12345"), plain);
        // Filler to make the list scroll: 23 comments, 7 s apart, from 100 s to 254 s, by five
        // viewers in turn (900 to 904). Every third one, starting with the first, has the longer
        // ending.
        for (int i = 0; i < 23; ++i)
            say(QStringLiteral("コメント %1 %2")
                    .arg(i + 1)
                    .arg(i % 3 ? QStringLiteral("草") : QStringLiteral("それな")),
                100 + i * 7, QStringLiteral("%1").arg(900 + i % 5), plain);
        // Size, show and event processing come before the scrolling below, which needs a laid-out
        // list to work on.
        viewer.window->resize(kBusySnapshotSize);
        viewer.window->show();
        QCoreApplication::processEvents();
        QTableView &list = viewer.window->commentView();
        // The row is looked up in the window's comment model and then used on the view's model.
        // That holds as long as no filter is set and both list the same rows.
        const int artRow = viewer.column(CommentListModel::TextColumn).indexOf(art);
        // Making the row current expands it to all five lines. This comes before the scrolling, so
        // that the row is placed by its full height.
        list.setCurrentIndex(list.model()->index(artRow, CommentListModel::TextColumn));
        list.scrollTo(list.model()->index(artRow, 0), QAbstractItemView::PositionAtBottom);
        // With the art row at the bottom edge the list is no longer at its end, so these six
        // arrive out of sight and bring up the button for new comments.
        for (int i = 0; i < 6; ++i)
            say(QStringLiteral("新着 %1").arg(i + 1), 300 + i, QStringLiteral("%1").arg(950 + i), plain);
        say(QStringLiteral("まだいる"), 310, QStringLiteral("666"), plain); // muted
        // 10 comments before the filler, 23 of filler, 6 new ones and the last muted one make 40,
        // the two muted ones included.
        ASSERT_GE(no, 40U);
        viewer.clock->setNow(Clock::toNanos(kStart.addSecs(5 * 60 + 30)));
        viewer.window->refreshStatus();
        const std::string snapshot = std::string("tests/snapshots/main-window-busy-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*viewer.window, kBusySnapshotSize), snapshot.c_str()));

        // The call returns with the dialog still open, so the test can find it by its object name,
        // fill it in and take its picture.
        viewer.window->askHandleName(QStringLiteral("12345"));
        auto *dialog = viewer.window->findChild<QInputDialog *>(QStringLiteral("dialogHandleName"));
        ASSERT_TRUE(dialog);
        dialog->setTextValue(QStringLiteral("たろう"));
        const std::string dialogShot = std::string("tests/snapshots/handle-dialog-") + language.name + ".png";
        // Taken at the dialog's own preferred size, which follows the length of its texts in each
        // language.
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*dialog, dialog->sizeHint()), dialogShot.c_str()));
        // Rejected rather than accepted, so no handle is set for the viewer, and the dialog is
        // gone before the window closes.
        dialog->reject();
        viewer.window->close();
    }
}

// Fewer rows fit (larger text, or a line shown below the list): the list still follows the
// newest comment. Shown, so that the list has a height.
TEST(MainWindow, TheListFollowsTheNewestWhenFewerRowsFit)
{
    Viewer viewer;
    viewer.window->resize(kMainWindowSnapshotSize);
    viewer.window->show();
    FeedSource &source = viewer.attach({ program() });
    // The text grows at comment 50, when the list already stands at its end. Comments 51 to 60 are
    // then fed without settling in between, so the list has to find its new end from both changes.
    for (quint64 no = 1; no <= 60; ++no) {
        source.feed(comment(no, QStringLiteral("comment %1").arg(no), qint64(no)));
        if (no == 50) {
            viewer.settle();
            viewer.window->setCommentFontSize(viewer.window->commentFontSize() + 6);
        }
    }
    viewer.settle();
    const QScrollBar *bar = viewer.window->commentView().verticalScrollBar();
    // Without a scroll range the next check would compare 0 with 0 and pass whatever the list did.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(viewer.window->unseenComments(), 0);
    viewer.window->close();
}

// The list repaints only what changed: what the window shows on screen after each kind of
// change is what painting it anew gives.
TEST(MainWindow, TheScreenShowsTheListAsPaintedAnewAfterEachChange)
{
    Viewer viewer;
    viewer.window->resize(kMainWindowSnapshotSize);
    viewer.window->show();
    FeedSource &source = viewer.attach({ program() });
    quint64 no = 0;
    // Adds comments numbered on from the last and delivers them in one go. The text ends in 0 to 6
    // letters and the viewer is one of nine, so neighbouring rows differ: number 8 ends in one "w"
    // and comes from 108, number 7 has none and comes from 107.
    auto more = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++no;
            source.feed(comment(no,
                                QStringLiteral("コメント %1 %2").arg(no).arg(QString(int(no % 7), QLatin1Char('w'))),
                                qint64(no), {}, QString::number(100 + no % 9)));
        }
        viewer.settle();
    };
    // The style's own drawing of every cell, each comment on one line (they have one here).
    struct Afresh : QStyledItemDelegate {
        void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
        {
            QStyledItemDelegate::initStyleOption(option, index);
            if (index.column() == CommentListModel::TextColumn)
                option->features &= ~QStyleOptionViewItem::WrapText;
        }
    } afresh;
    QTableView &list = viewer.window->commentView();
    auto frame = [&] {
        // The window paints what is waiting to be painted, as at the next frame.
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(viewer.window.get(), &request);
    };
    // Compares two pictures of the same state. The first is read from the screen, so it holds
    // whatever earlier partial repaints left there; the second is the window rendered in full with
    // the plain delegate. A region that was not repainted, or a cell drawn differently, shows as a
    // difference.
    auto onScreen = [&](const char *after) {
        frame();
        const QImage screen = viewer.window->screen()
                                  ->grabWindow(viewer.window->winId())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        // A view does not own its delegate. The window's own one is remembered here and put back
        // after the picture, since the replacement is a local of this test.
        QAbstractItemDelegate *kept = list.itemDelegate();
        list.setItemDelegate(&afresh);
        const QImage anew = viewer.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        list.setItemDelegate(kept); // the whole list laid out and painted again
        QCoreApplication::processEvents();
        // Restoring the delegate leaves a full repaint waiting. It is carried out here, or it
        // would hide a missed region after the next change.
        frame();
        EXPECT_EQ(screen, anew) << "after " << after << " (" << viewer.window->commentFontSize() << " pt)";
    };
    onScreen("the start");
    // The steps from here build on each other: 3, 5, 45, then 46 comments, with the list at its
    // end until the user scrolls back.
    more(3);
    onScreen("comments in an empty list");
    more(2);
    onScreen("comments below the last one");
    more(40);
    onScreen("comments scrolling the list");
    more(1);
    onScreen("a comment scrolling by a row");
    // The second newest comment, 45 of 46, which is in view while the list stands at its end.
    ASSERT_TRUE(viewer.window->comments().replaceText(no - 1, QStringLiteral("置き換え")));
    onScreen("a comment's text replaced");
    list.verticalScrollBar()->setValue(10);
    more(3);
    onScreen("comments while the user reads back");
    viewer.window->setCommentFontSize(viewer.window->commentFontSize() + 4);
    more(2);
    onScreen("larger text");
    list.horizontalHeader()->resizeSection(CommentListModel::UserColumn, 40);
    viewer.window->resize(kMainWindowSnapshotSize - QSize(120, 60));
    QCoreApplication::processEvents();
    more(1);
    onScreen("a narrower column and a smaller window");

    // Cells drawn once and again (kept), at each text size and column width, selected or not,
    // with every mark's look.
    for (quint64 i = 0; i < 12; ++i) {
        // Each mark has its own period, so they meet in many combinations: i = 5 is past, premium
        // and NG at once, i = 9 is a first comment and a past one.
        CommentArrived c = comment(++no, i % 2 ? QStringLiteral("8888") : QStringLiteral("わこつ ＆ <w>"), qint64(no));
        c.comment.firstComment = i % 3 == 0;
        c.history = i % 4 == 1;
        c.comment.premium = i % 5 == 0 ? 1 : 3;
        c.comment.NG = i % 6 == 5;
        source.feed(std::move(c));
    }
    viewer.settle();
    // The list was left scrolled back above; the marked comments have to be in view for their
    // cells to be drawn at all.
    viewer.window->jumpToNewest();
    // Selecting through the selection model leaves the current index alone, so the row is drawn as
    // selected without being expanded as the user's current row.
    list.selectionModel()->select(list.model()->index(list.model()->rowCount() - 3, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Twelve combinations, each compared twice: once after the layout changed, and once after the
    // whole viewport was asked to draw the same cells again.
    for (const int points : { 7, 8, 10, 13, 17, 22 }) {
        for (const int width : { 30, 160 }) {
            viewer.window->setCommentFontSize(points);
            list.horizontalHeader()->resizeSection(CommentListModel::MarkColumn, width);
            QCoreApplication::processEvents();
            onScreen("a new text size or width");
            list.viewport()->update();
            onScreen("the list drawn again");
        }
    }
    viewer.window->close();
}

} // namespace
