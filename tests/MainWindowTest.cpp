// The main window on a real session: what it shows, its menus, the post box, following the
// newest comment, the backlog, closing. Nothing here paints (the snapshot is a program of
// its own), so these run under ThreadSanitizer, whose view Qt's own painting threads cloud.

#include "MainWindowFixture.h"

#include "FakeLiveProgram.h"
#include "FakeLiveService.h"
#include "LiveSource.h"

#include "PluginHost.h"
#include "PreferencesWindow.h"
#include "RecordingEventSource.h"
#include "ReplayClock.h"
#include "ReplayTransport.h"
#include "ScriptSource.h"

#include <varnhold/foundation/PropertyList.h>
#include <varnhold/ui/MenuItem.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// Everything is handed over in one go, so the test covers the order of rows, marks, names and
// times after the plug-ins have caught up, and then the clock in the header.
TEST(MainWindow, ListShowsEachCommentWithItsMarksAndWhatThePluginsDid)
{
    Viewer viewer;
    std::vector<ViewerEvent> events = fewComments();
    CommentArrived past = firstComment(comment(9, QStringLiteral("old news"), -600, QStringLiteral("じろう")));
    past.history = true;
    // Placed right after the program event, which has to stay first, and before the comments of
    // this run.
    events.insert(events.begin() + 1, past);
    viewer.attach(events);
    viewer.window->refreshStatus();

    EXPECT_EQ(viewer.child<QLabel>("labelProgramTitle")->text(), QStringLiteral("ゆっくり雑談配信 #12"));
    EXPECT_EQ(viewer.child<QLabel>("labelTimeLeft")->text(), QStringLiteral("0:30:00 left"));
    // One minute past the program's 30, so the label switches from a remaining time to a word.
    viewer.clock->setNow(Clock::toNanos(kStart.addSecs(31 * 60)));
    viewer.window->refreshStatus();
    EXPECT_EQ(viewer.child<QLabel>("labelTimeLeft")->text(), QStringLiteral("Ended"));

    // The history comment is shown, never delivered: Rejoinly welcomes the three first
    // comments of this run only, and announces the NG one, each post right after the
    // comment it answers although the list showed every comment before the plug-ins ran.
    const QStringList texts = viewer.column(CommentListModel::TextColumn);
    // Six comments and four posts. The last comment has two answers, its welcome and the NG
    // notice, kept in that order below it.
    EXPECT_EQ(texts,
              (QStringList { "old news", "初見です", "たろうさん、いらっしゃい！", "こんばんは",
                             "2コメさん、いらっしゃい！", "今日は何の話？", "今日はゲームの話をします", "（NG）",
                             "5コメさん、いらっしゃい！", "5番のコメントはNGに指定されました" }));
    EXPECT_EQ(
        viewer.column(CommentListModel::MarkColumn),
        (QStringList { "First Past", "First", "Owner", "First", "Owner", "", "Owner", "First NG", "Owner", "Owner" }));
    // A viewer without a handle is shown by id, as in the fourth row; the third row is a plug-in's
    // post with the name it was posted under.
    EXPECT_EQ(viewer.column(CommentListModel::UserColumn).mid(0, 4),
              (QStringList { "じろう", "たろう", "自動応答", "67890" }));
    // Times count from the program's start, with a minus sign before it. The welcome in the third
    // row shows 0:00:00 because the manual clock still stood at the start when the plug-ins ran.
    EXPECT_EQ(viewer.column(CommentListModel::TimeColumn).mid(0, 4),
              (QStringList { "-0:10:00", "0:00:12", "0:00:00", "0:00:40" }));
    // Row 7 is comment 5 and row 8 its welcome: a post has no comment number.
    EXPECT_EQ(viewer.column(CommentListModel::NumberColumn).mid(7, 2), (QStringList { "5", "" }));
    EXPECT_EQ(viewer.transcript(QStringLiteral("posOwnertVIPComment")).size(), 4);
    const QModelIndex time = viewer.window->comments().index(1, CommentListModel::TimeColumn);
    // Only minutes and seconds are compared, so the check does not depend on which hour the tool
    // tip's time zone gives.
    EXPECT_TRUE(viewer.window->comments().data(time, Qt::ToolTipRole).toString().contains(QLatin1String(":00:12")))
        << "the date and time in the tool tip";

    // A plug-in's replaced text takes the comment's place in the list.
    viewer.session->transcript()->event(QStringLiteral("Sievelets"), QStringLiteral("modifyCommentTo"),
                                        { { QStringLiteral("no"), 3 }, { QStringLiteral("text"), "省略" } });
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.column(CommentListModel::TextColumn).at(5), QStringLiteral("省略"));
}

// Walks the menu bar from outside, as a user would, and compares it with the plug-ins' own menu
// items in both directions: a click reaches the item, and a change of the item reaches the check
// mark.
TEST(MainWindow, MenusCarryTheFileItemsAndEveryPluginMenuWithItsState)
{
    Viewer viewer("en_US.UTF-8", { QStringLiteral("Sievelets"), QStringLiteral("Speech") });
    QStringList titles;
    for (QAction *action : viewer.window->menuBar()->actions())
        titles.append(action->text());
    // The order counts: the plug-ins' entries follow the window's own two, and the test takes them
    // by position, 2 and 3, further down.
    EXPECT_EQ(titles, (QStringList { "File", "View", "Comment Art Filter", "Speak Comments" }));
    QStringList fileItems;
    for (QAction *action : viewer.window->menuBar()->actions().first()->menu()->actions()) {
        if (!action->isSeparator())
            fileItems.append(action->text() + (action->isEnabled() ? "" : " (off)"));
    }
    // The sources' items wait for the lead's wiring of replay and bridge.
    EXPECT_EQ(fileItems,
              (QStringList { "Open Recording… (off)", "Listen for a Comment Source… (off)", "Connect to Program… (off)",
                             "Disconnect", "Preferences…", "Quit" }));
    // Setting an opener is enough to enable its item; neither function is called here. The
    // positions 0 and 1 below are in the full list of actions, separators included.
    viewer.window->setRecordingOpener([](const QString &, QString *) { return std::make_unique<FeedSource>(); });
    viewer.window->setBridgeStarter([](QString *) { return std::make_unique<FeedSource>(); });
    const QList<QAction *> items = viewer.window->menuBar()->actions().first()->menu()->actions();
    EXPECT_TRUE(items.at(0)->isEnabled());
    EXPECT_TRUE(items.at(1)->isEnabled());

    // A toggle performs the plug-in's action and the check mark follows its item's state.
    QAction *filter = viewer.window->menuBar()->actions().at(2);
    std::shared_ptr<MenuItem> item = viewer.session->host().plugin(QStringLiteral("Sievelets"))->menuItem;
    ASSERT_TRUE(filter->isCheckable());
    // The starting state is read instead of assumed, so each later check is relative to it.
    const bool before = item->state() == MenuItem::On;
    EXPECT_EQ(filter->isChecked(), before);
    filter->trigger();
    EXPECT_EQ(item->state() == MenuItem::On, !before);
    EXPECT_EQ(filter->isChecked(), !before);
    // The other direction, from the plug-in's item to the menu. Here the action follows after
    // events are processed, while the click above was checked at once.
    item->setState(before ? MenuItem::On : MenuItem::Off);
    QCoreApplication::processEvents();
    EXPECT_EQ(filter->isChecked(), before);

    // A plug-in's window opens through its menu action.
    QMenu *speech = viewer.window->menuBar()->actions().at(3)->menu();
    ASSERT_NE(speech, nullptr);
    QAction *dictionary = nullptr;
    // Found by the start of its text, so an ending such as an ellipsis does not matter.
    for (QAction *action : speech->actions()) {
        if (action->text().startsWith(QLatin1String("Dictionary Manager")))
            dictionary = action;
    }
    ASSERT_NE(dictionary, nullptr);
    // The windows that exist beforehand are noted, so that a newly shown one can be told from the
    // viewer's own. It is closed again in the loop, or it would stay open into the next test.
    const QList<QWidget *> open = QApplication::topLevelWidgets();
    dictionary->trigger();
    int opened = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !open.contains(widget)) {
            ++opened;
            widget->close();
        }
    }
    EXPECT_EQ(opened, 1);
}

TEST(MainWindow, PreferencesOpenWithEveryPane)
{
    // Run in Japanese, which the window title below depends on, while the pane identifiers
    // compared first are the same in any language.
    Viewer viewer("ja_JP.UTF-8",
                  { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets"), QStringLiteral("Scrollcast") });
    viewer.window->showPreferences();
    // The window is looked for among all top-level widgets by name. The visibility test leaves out
    // one that was closed earlier and still exists. If none is found, the cast of the null pointer
    // gives null and the assertion stops the test.
    auto *preferences = dynamic_cast<PreferencesWindow *>([] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("preferencesWindow") && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget *>(nullptr);
    }());
    ASSERT_NE(preferences, nullptr);
    // The plug-ins' panes come before Filters and Viewers. Sievelets is loaded too, but there is
    // no pane under its name.
    EXPECT_EQ(preferences->identifiers(), (QStringList { "Rejoinly", "Scrollcast", "Filters", "Viewers" }));
    EXPECT_EQ(preferences->windowTitle(), QStringLiteral("Varnhold 環境設定"));
    EXPECT_TRUE(preferences->selectPane(QStringLiteral("Filters")));
    viewer.window->close();
    // Closing the main window has to take this one off the screen as well. The pointer is still
    // read afterwards, so the close may hide the window but not delete it at once.
    EXPECT_FALSE(preferences->isVisible());
}

// Follows the box through its three states: disabled without a connection, posting while a program
// runs, and disabled again once the source is detached. The same two widgets serve throughout, so
// the pointers are taken once.
TEST(MainWindow, PostBoxPostsThroughTheConnectionAsTheBroadcaster)
{
    Viewer viewer;
    auto *text = viewer.child<QLineEdit>("txtfldPost");
    auto *button = viewer.child<QPushButton>("btnPost");
    ASSERT_TRUE(text && button);
    EXPECT_FALSE(text->isEnabled()) << "no connection yet";
    // The session refuses by its return value; it does not hold the post back for a later
    // connection.
    EXPECT_FALSE(viewer.session->postOwnerComment(QStringLiteral("nobody hears this")));

    viewer.attach({ program() });
    ASSERT_TRUE(text->isEnabled());
    const struct {
        const char *typed;
        // Three inputs: surrounding spaces are trimmed, a command with a slash goes out unchanged,
        // and spaces alone send nothing.
        const char *posted; // nullptr: nothing is posted
    } cases[] = { { "  こんばんは  ", "こんばんは" }, { "/disconnect", "/disconnect" }, { "   ", nullptr } };
    // The transcript keeps growing across the cases, so the count does too: 1, 2, and still 2
    // after the blank input.
    qsizetype expected = 0;
    for (const auto &c : cases) {
        text->setText(QString::fromUtf8(c.typed));
        button->click();
        viewer.settle();
        const QList<QJsonObject> posts = viewer.transcript(QStringLiteral("postOwnerComment"));
        if (c.posted) {
            ++expected;
            ASSERT_EQ(posts.size(), expected) << c.typed;
            // The post is recorded under the viewer's own name instead of a plug-in's, and without
            // a poster name, which is how it differs from a plug-in's answer.
            EXPECT_EQ(posts.last().value("plugin").toString(), QStringLiteral("Varnhold"));
            EXPECT_EQ(posts.last().value("text").toString(), QString::fromUtf8(c.posted));
            EXPECT_TRUE(posts.last().value("name").isNull());
            // The box is emptied after a post that went out, ready for the next one.
            EXPECT_EQ(text->text(), QString());
            EXPECT_EQ(viewer.column(CommentListModel::TextColumn).last(), QString::fromUtf8(c.posted));
            EXPECT_EQ(viewer.column(CommentListModel::MarkColumn).last(), QStringLiteral("Owner"));
        } else {
            EXPECT_EQ(posts.size(), expected) << "a blank post is not sent";
        }
    }
    // The program ends: the box goes quiet.
    viewer.window->detachSource();
    viewer.settle();
    EXPECT_FALSE(text->isEnabled());
    EXPECT_FALSE(viewer.session->connected());
}

// Continuous streaming moves the viewer to the next program: the window shows it and the
// plug-ins are on an owner connection to it, 30 minutes from now.
TEST(MainWindow, AMoveToAnotherProgramStartsItsConnection)
{
    Viewer viewer;
    viewer.attach({ program(), comment(1, QStringLiteral("わこつ"), 5) });
    // The request goes through the application object that the session's services hold, with no
    // new source attached by the test. Settling then lets the window take up the new program.
    viewer.session->services().application->connectToProgram(QStringLiteral("lv1001"));
    viewer.settle();
    EXPECT_TRUE(viewer.session->connected());
    EXPECT_EQ(viewer.child<QLabel>("labelProgramTitle")->text(), QStringLiteral("lv1001"));
    EXPECT_TRUE(viewer.column(CommentListModel::TextColumn).isEmpty()) << "a new program's list starts empty";
}

TEST(MainWindow, ListFollowsTheNewestUnlessTheUserScrolledUp)
{
    Viewer viewer;
    // The window is given a size but is not shown. That is enough for the list to get a scroll
    // range, which the assertion below makes sure of.
    viewer.window->resize(820, 480);
    FeedSource &source = viewer.attach({ program() });
    quint64 no = 0;
    // Feeds a run of comments and settles once at the end, so the window takes them in together,
    // as in a burst.
    auto more = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++no;
            source.feed(comment(no, QStringLiteral("comment %1").arg(no), qint64(no)));
        }
        viewer.settle();
    };
    QScrollBar *bar = viewer.window->commentView().verticalScrollBar();
    auto *button = viewer.child<QPushButton>("btnNewComments");
    ASSERT_TRUE(button);
    more(200);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(button->isHidden());
    // Moving the bar away from its end is what counts as reading back; no mouse or key event is
    // needed.
    bar->setValue(10);
    more(50);
    EXPECT_EQ(bar->value(), 10) << "scrolled up: the list stays where the user is";
    EXPECT_FALSE(button->isHidden());
    // The count covers what came since the user left the end: 50, not the 250 comments in the
    // list.
    EXPECT_EQ(button->text(), QStringLiteral("50 new comments ↓"));
    button->click();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(button->isHidden());
    more(5);
    EXPECT_EQ(bar->value(), bar->maximum()) << "following again";
    // Scrolling back down by hand follows as well, and the count starts over.
    bar->setValue(0);
    // Three, not 53: the click on the button above had already cleared the count.
    more(3);
    EXPECT_EQ(viewer.window->unseenComments(), 3);
    // Reaching the end by the bar alone has the same effect as the button: it hides, and following
    // resumes with the next run.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(button->isHidden());
    more(2);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(viewer.window->unseenComments(), 0);
    viewer.window->close();
}

// The header says what a broadcaster checks at a glance; a live connection feeds it the
// service's figures and its state, other sources leave them to the program's events.
TEST(MainWindow, HeaderShowsTheProgramsFiguresAndTheConnection)
{
    Viewer viewer;
    auto text = [&](const char *name) {
        auto *label = viewer.child<QLabel>(name);
        // A missing label and a hidden one both give an empty text. isHidden() asks about the
        // label itself; isVisible() would be false for all of them, as the window is not shown in
        // this test.
        return label && !label->isHidden() ? label->text() : QString();
    };
    EXPECT_EQ(text("labelConnection"), QStringLiteral("Not connected"));
    FeedSource &source = viewer.attach({ program(), comment(1, QStringLiteral("わこつ"), 5) });
    source.feed(comment(2, QStringLiteral("8888"), 6));
    // 65 s after the start: 1:05 has passed and 28:55 of the 30 minutes are left.
    viewer.clock->setNow(Clock::toNanos(kStart.addSecs(65)));
    viewer.settle();
    EXPECT_EQ(text("labelElapsed"), QStringLiteral("0:01:05 elapsed"));
    EXPECT_EQ(text("labelTimeLeft"), QStringLiteral("0:28:55 left"));
    EXPECT_EQ(text("labelCommentCount"), QStringLiteral("2 comments"));
    EXPECT_EQ(text("labelViewers"), QString()) << "unknown until the service says";
    EXPECT_EQ(text("labelConnection"), QStringLiteral("On air"));

    // Once figures are given they replace the window's own count: 678 is shown although the list
    // holds two comments.
    viewer.window->setStatistics(12345, 678);
    // The detail text appears in brackets behind the state's name.
    viewer.window->setConnectionState(MainWindow::ConnectionState::Reconnecting, QStringLiteral("2"));
    EXPECT_EQ(text("labelViewers"), QStringLiteral("12,345 viewers"));
    EXPECT_EQ(text("labelCommentCount"), QStringLiteral("678 comments"));
    EXPECT_EQ(text("labelConnection"), QStringLiteral("Reconnecting (2)"));

    // The event overrides the state set by hand just above, so an ended program does not go on
    // showing a reconnection.
    source.feed(ProgramEnded {});
    viewer.settle();
    EXPECT_EQ(text("labelConnection"), QStringLiteral("Program ended"));
    // The new program has no figures of its own yet: the viewers' label disappears, and the
    // comment count goes back to the list's, which is empty.
    source.feed(program(QStringLiteral("next")));
    viewer.settle();
    EXPECT_EQ(text("labelViewers"), QString()) << "a new program forgets the old figures";
    EXPECT_EQ(text("labelCommentCount"), QStringLiteral("0 comments"));
    viewer.window->detachSource();
    EXPECT_EQ(text("labelConnection"), QStringLiteral("Not connected"));
}

// A connection to the live service drives the header itself: its state and the service's
// figures show where a replay shows its own, in no label of their own.
TEST(MainWindow, TheHeaderFollowsALiveConnection)
{
#if defined(__SANITIZE_THREAD__)
    // The live connection's HTTP runs in Qt's network code on a thread of its own, and Qt and
    // GLib are not built with the sanitizer: their hand-overs read as races. The live tests
    // cover the connection itself.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    Viewer viewer;
    FakeLiveService fake;
    LiveScenario scenario;
    LiveSegment segment;
    LiveItem chat;
    chat.no = 1;
    chat.text = QStringLiteral("わこつ");
    chat.userId = 501;
    segment.items = { chat };
    segment.silentAfter = 1; // still on the air while the test looks
    scenario.segments = { segment };
    fake.startLiveProgram(scenario);
    live::LiveOptions options;
    options.program = scenario.lv;
    options.service = QUrl(fake.url());
    options.serviceApi = options.service;
    options.serviceDomain = fake.domain();
    options.history = 0;
    // Attached directly, because the fixture's attach() builds a FeedSource. The source gets the
    // session's own transcript and clock, so its lines and times agree with everything else in the
    // session.
    ASSERT_TRUE(viewer.window->attachSource(
        std::make_unique<live::LiveSource>(options, viewer.session->transcript(), viewer.session->services().clock)));
    auto text = [&](const char *name) {
        auto *label = viewer.child<QLabel>(name);
        return label && !label->isHidden() ? label->text() : QString();
    };
    QElapsedTimer waited;
    waited.start();
    // The answers come from another thread, so the test turns the event loop until both the
    // figures and the comment have arrived. After ten seconds it goes on anyway, and the checks
    // below then report what is missing.
    while ((text("labelViewers").isEmpty() || viewer.column(CommentListModel::TextColumn).isEmpty())
           && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        viewer.window->refreshStatus();
    }
    EXPECT_EQ(text("labelConnection"), QStringLiteral("On air"));
    EXPECT_EQ(text("labelViewers"), QStringLiteral("12 viewers"));
    // The list holds one chat, so a 3 here can only come from the service.
    EXPECT_EQ(text("labelCommentCount"), QStringLiteral("3 comments")) << "the service's count, not the list's";
    EXPECT_FALSE(viewer.child<QLabel>("labelSourceStatus"));
    viewer.window->detachSource();
    EXPECT_EQ(text("labelConnection"), QStringLiteral("Not connected"));
    viewer.window->close();
}

// The row the user is on shows its whole comment; the text size, the window's size and the
// column widths come back in the next run.
TEST(MainWindow, TheCurrentRowShowsItsWholeCommentAndTheLookIsKept)
{
    const QString art = QStringLiteral("　∧＿∧\n（　´∀｀）\n（　　　）\n｜ ｜ |\n（_＿)＿）");
    Viewer viewer;
    viewer.window->resize(700, 400);
    viewer.attach({ program(), comment(1, QStringLiteral("短い"), 5), comment(2, art, 6) });
    QTableView &list = viewer.window->commentView();
    // The height at the starting text size is the measure for all row checks below, so it is taken
    // before the size changes.
    const int oneLine = list.rowHeight(0);
    EXPECT_EQ(list.rowHeight(1), oneLine) << "not expanded yet";
    list.setCurrentIndex(list.model()->index(1, CommentListModel::TextColumn));
    // Five lines against a limit of three leaves room for the row's margins, which are not
    // repeated for each line.
    EXPECT_GT(list.rowHeight(1), oneLine * 3) << "five lines of comment art";
    list.setCurrentIndex(list.model()->index(0, CommentListModel::TextColumn));
    EXPECT_EQ(list.rowHeight(1), oneLine) << "back to one line when the user moves on";

    const int size = viewer.window->commentFontSize();
    QAction *larger = nullptr;
    // Found by its standard shortcut, which does not change with the language or the wording of
    // the menu.
    for (QAction *action : viewer.child<QMenu>("menuView")->actions()) {
        if (action->shortcut() == QKeySequence(QKeySequence::ZoomIn))
            larger = action;
    }
    ASSERT_TRUE(larger);
    // Each step adds one point, so two of them give size + 2.
    larger->trigger();
    larger->trigger();
    EXPECT_EQ(viewer.window->commentFontSize(), size + 2);
    EXPECT_GT(list.rowHeight(0), oneLine);
    // Far out of range: the size is limited to the largest one allowed, not refused.
    viewer.window->setCommentFontSize(1000);
    EXPECT_EQ(viewer.window->commentFontSize(), int(MainWindow::kMaxFontSize));
    // Values that were not in use before: neither the starting size, nor the stepped one, nor the
    // maximum, and a window size other than the first. A look that was not saved could not match
    // them by chance.
    viewer.window->setCommentFontSize(size + 3);
    list.horizontalHeader()->resizeSection(CommentListModel::UserColumn, 222);
    viewer.window->resize(640, 380);
    viewer.window->close();

    // An unreadable file becomes an empty map here, so the check below fails on the value instead
    // of crashing.
    const QVariantMap saved = readPropertyListFile(viewer.settingsFile()).value_or(QVariant()).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("VarnholdCommentFontSize")).toInt(), size + 3);
    // A second window on the same session stands for the next run. It is declared last, so it is
    // destroyed before the session it refers to.
    MainWindow again(*viewer.session);
    EXPECT_EQ(again.commentFontSize(), size + 3);
    EXPECT_EQ(again.commentView().horizontalHeader()->sectionSize(CommentListModel::UserColumn), 222);
    EXPECT_EQ(again.size(), QSize(640, 380));
}

// Stops the plug-ins' thread at a known point, overfills its queue and checks the figures, then
// lets it go and checks that the queue empties. The two flags, guarded by one mutex, form the
// handshake between that thread and the test.
TEST(MainWindow, ShowsHowFarThePluginsAreBehind)
{
    Viewer viewer;
    // Rejoinly's first welcome holds the comment thread until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    // Blocks the thread that writes the first transcript line and lets later lines pass. That
    // first line must come from the comment thread: one written by the test's own thread would
    // wait here for a release that only the test can give.
    const int holder = viewer.session->transcript()->addListener([&](const QByteArray &) {
        std::unique_lock lock(mutex);
        if (held)
            return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    FeedSource &source = viewer.attach({ program() });
    auto *behind = viewer.child<QLabel>("labelBehind");
    EXPECT_TRUE(behind->isHidden());

    // A first comment, so that Rejoinly answers it and its post writes the line the listener waits
    // for.
    source.feed(firstComment(comment(1, QStringLiteral("hi"), 10, QStringLiteral("たろう"))));
    {
        std::unique_lock lock(mutex);
        // After this wait the first comment has left the queue and is in the plug-ins' hands, so
        // the queue is empty before it is filled and the numbers below are exact.
        changed.wait(lock, [&] { return held; });
    }
    const std::size_t extra = 3;
    // 10,003 comments against a limit of 10,000: three find no room.
    for (std::size_t i = 0; i < ViewerSession::kQueueLimit + extra; ++i)
        source.feed(comment(quint64(i + 2), QStringLiteral("more"), 11));
    // The delay is counted from the comment being answered, at 10 s, not from the waiting ones at
    // 11 s: 52 minus 10 gives 42.
    viewer.clock->setNow(Clock::toNanos(kStart.addSecs(10 + 42)));
    viewer.window->refreshStatus();
    EXPECT_FALSE(behind->isHidden());
    EXPECT_EQ(behind->text(), QStringLiteral("Plug-ins are behind: 10000 comments waiting, 42 s behind, 3 skipped"));
    // 10,000 waiting, 3 skipped and the one in hand: 10,004 rows. The list fills ahead of the
    // plug-ins and does not depend on their queue.
    EXPECT_EQ(viewer.window->comments().rowCount(), int(ViewerSession::kQueueLimit + extra + 1))
        << "a skipped comment is still shown";

    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the waiting thread cannot check the flag and fall asleep between
        // the change and the notification. It must come before settle(), which flushes the session
        // and would otherwise wait for the held thread.
        released = true;
    }
    changed.notify_all();
    viewer.settle();
    EXPECT_EQ(viewer.session->backlog().waiting, 0U);
    // The number of skipped comments stays on show after the queue is empty, since the plug-ins
    // missed them for good.
    EXPECT_TRUE(behind->text().endsWith(QLatin1String("3 skipped")));
    // The listener refers to locals declared after the viewer, which are destroyed first, so it
    // has to be taken off before the test returns.
    viewer.session->transcript()->removeListener(holder);
}

// Takes sources through refusal, replacement and closing, counting the stops of each, and ends
// with the settings read back from the file.
TEST(MainWindow, ClosingEndsTheConnectionAndSavesTheSettings)
{
    Viewer viewer;
    // The second argument makes start() fail, and its message has to reach the caller through
    // attachSource().
    auto refused = std::make_unique<FeedSource>(std::vector<ViewerEvent> {}, true);
    QString error;
    EXPECT_FALSE(viewer.window->attachSource(std::move(refused), &error));
    EXPECT_EQ(error, QStringLiteral("the feed is closed"));

    // The shared counter is copied out at once, because the source itself is destroyed when the
    // next one replaces it; the reference from attach() would then point nowhere.
    const std::shared_ptr<int> firstStops = viewer.attach({ program(QStringLiteral("first")) }).stops;
    const std::shared_ptr<int> secondStops = viewer.attach({ program(QStringLiteral("second")) }).stops;
    EXPECT_EQ(*firstStops, 1) << "a new source replaces the old one";
    EXPECT_EQ(*secondStops, 0);
    EXPECT_EQ(viewer.child<QLabel>("labelProgramTitle")->text(), QStringLiteral("second"));
    ASSERT_TRUE(viewer.session->connected());

    // The value comes first and the key second. The file is expected to hold it after the close,
    // without a separate request to save.
    viewer.session->services().defaults->setObject(QStringLiteral("shown"), QStringLiteral("SieveletTestKey"));
    int closings = 0;
    QObject::connect(viewer.window.get(), &MainWindow::closed, [&closings] { ++closings; });
    viewer.window->close();
    // The second close must have no effect: neither another signal nor another stop.
    viewer.window->close();
    EXPECT_EQ(closings, 1) << "the session ends once";
    EXPECT_EQ(*secondStops, 1);
    EXPECT_FALSE(viewer.session->connected());
    // A post after the end is refused in the same way as one before the first connection.
    EXPECT_FALSE(viewer.session->postOwnerComment(QStringLiteral("late")));
    const QVariant saved = readPropertyListFile(viewer.settingsFile()).value_or(QVariant());
    EXPECT_EQ(saved.toMap().value(QStringLiteral("SieveletTestKey")).toString(), QStringLiteral("shown"));
}

} // namespace

namespace {

// A play script shown in the window hands over all its lines at once; the plug-ins'
// posts of the first program must not turn up in the second one's list.
TEST(MainWindow, ANewProgramStartsACleanListWhateverThePluginsStillSay)
{
    Viewer viewer;
    // Both programs have a comment number 1. A welcome placed by number alone would turn up below
    // the second program's comment, so the final list tells whether a post is tied to its own
    // program.
    viewer.attach({ program(QStringLiteral("first")),
                    firstComment(comment(1, QStringLiteral("初見です"), 12, QStringLiteral("たろう"))),
                    firstComment(comment(2, QStringLiteral("こんばんは"), 40)), ProgramEnded {},
                    program(QStringLiteral("second")), comment(1, QStringLiteral("わこつ"), 5) });
    EXPECT_EQ(viewer.transcript(QStringLiteral("posOwnertVIPComment")).size(), 2) << "the first program was answered";
    EXPECT_EQ(viewer.child<QLabel>("labelProgramTitle")->text(), QStringLiteral("second"));
    EXPECT_EQ(viewer.column(CommentListModel::TextColumn), QStringList { "わこつ" });
}

// Sets the mark on the comment but, unlike firstComment(), leaves the user's own fields empty.
// What the plug-ins know of the viewer then has to come from the session and its store.
CommentArrived byViewer(quint64 no, const QString &text, qint64 secondsIn, const QString &id, bool first = false)
{
    CommentArrived c = comment(no, text, secondsIn, {}, id);
    c.comment.firstComment = first;
    return c;
}

// The action belongs to the menu and dies with it. Several calls pass a temporary menu, which
// lives to the end of the full statement, so the action has to be used there and not kept. The
// name must exist, as callers use the result at once.
QAction *commentAction(MainWindow &window, QMenu &menu, const char *name)
{
    QAction *action = menu.findChild<QAction *>(QLatin1String(name));
    EXPECT_TRUE(action) << name;
    return action;
}

// The store of viewers across programs: a newcomer is welcomed as one, a handle the
// broadcaster sets is what Rejoinly calls the viewer by in the next program, also after the
// viewer was restarted; an anonymous viewer is never stored; removing a handle is one click.
TEST(MainWindow, HandleNamesSetOnACommentAreKnownInTheNextProgram)
{
    // Lives outside both blocks, so the second viewer opens the file that the first one left
    // behind.
    TemporaryProfile kept;
    const QString store = kept.path(QStringLiteral("viewers.plist"));
    // The texts of the plug-in's posts in the order they were made, taken from the transcript and
    // therefore independent of the list's rows.
    auto welcomes = [](Viewer &viewer) {
        QStringList texts;
        for (const QJsonObject &post : viewer.transcript(QStringLiteral("posOwnertVIPComment")))
            texts.append(post.value("text").toString());
        return texts;
    };
    {
        // First run: the store is empty, so both viewers are greeted as newcomers, and for want of
        // a handle by their comment's number.
        Viewer viewer("en_US.UTF-8", { QStringLiteral("Rejoinly") }, store);
        FeedSource &source = viewer.attach({ program() });
        source.feed(byViewer(1, QStringLiteral("初見です"), 10, QStringLiteral("12345"), true));
        CommentArrived anonymous = byViewer(2, QStringLiteral("わこつ"), 11, QStringLiteral("a:Zz81Lm"), true);
        anonymous.comment.anonymous = true;
        source.feed(anonymous);
        viewer.settle();
        EXPECT_EQ(welcomes(viewer),
                  (QStringList { "1コメさん、はじめまして！ゆっくりしていってね",
                                 "2コメさん、はじめまして！ゆっくりしていってね" }));

        std::unique_ptr<QMenu> menu = viewer.window->commentMenu(0);
        // Row 2 is the anonymous comment: row 0 is comment 1 and row 1 the welcome inserted below
        // it.
        EXPECT_FALSE(commentAction(*viewer.window, *viewer.window->commentMenu(2), "actionSetHandle")->isEnabled())
            << "an anonymous viewer cannot be named";
        // As with askHandleName(), the dialog stays open after the trigger returns and is then
        // filled in by the test.
        commentAction(*viewer.window, *menu, "actionSetHandle")->trigger();
        auto *dialog = viewer.window->findChild<QInputDialog *>(QStringLiteral("dialogHandleName"));
        ASSERT_TRUE(dialog);
        // The spaces around the name are deliberate: the next run greets and lists the viewer
        // without them.
        dialog->setTextValue(QStringLiteral(" たろう "));
        dialog->accept();
        viewer.window->close();
    }
    {
        Viewer viewer("en_US.UTF-8", { QStringLiteral("Rejoinly") }, store);
        EXPECT_FALSE(viewer.session->viewers()->viewer(QStringLiteral("a:Zz81Lm"))) << "anonymous ids are never kept";
        FeedSource &source = viewer.attach({ program(QStringLiteral("next")) });
        // The same id as in the first run, again with the first-comment mark, since it is the
        // viewer's first in this program. The stored handle turns the newcomer's greeting into the
        // one by name.
        source.feed(byViewer(1, QStringLiteral("こんばんは"), 5, QStringLiteral("12345"), true));
        source.feed(byViewer(2, QStringLiteral("はじめて"), 6, QStringLiteral("67890"), true));
        viewer.settle();
        EXPECT_EQ(welcomes(viewer),
                  (QStringList { "たろうさん、いらっしゃい！", "2コメさん、はじめまして！ゆっくりしていってね" }));
        EXPECT_EQ(viewer.column(CommentListModel::UserColumn).first(), QStringLiteral("たろう"));

        std::unique_ptr<QMenu> menu = viewer.window->commentMenu(0);
        QAction *remove = commentAction(*viewer.window, *menu, "actionRemoveHandle");
        ASSERT_TRUE(remove->isEnabled());
        remove->trigger();
        // The viewer's entry is still found after the removal; it has merely lost its handle.
        EXPECT_FALSE(viewer.session->viewers()->viewer(QStringLiteral("12345"))->handle);
        viewer.window->close();
    }
    const QVariantMap saved = readPropertyListFile(store).value_or(QVariant()).toMap();
    const QVariantMap viewers = saved.value(QStringLiteral("Viewers")).toMap();
    // A map gives its keys in sorted order, so the comparison does not depend on who came first.
    EXPECT_EQ(viewers.keys(), (QStringList { "12345", "67890" }));
    EXPECT_FALSE(viewers.value(QStringLiteral("12345")).toMap().contains(QStringLiteral("Handle")));
}

// A muted viewer's comments are counted, not shown, and never reach the plug-ins, until the
// preferences window's list unmutes them.
TEST(MainWindow, AMutedViewerIsHiddenCountedAndNeverHandedToThePlugins)
{
    TemporaryProfile kept;
    Viewer viewer("en_US.UTF-8", { QStringLiteral("Rejoinly") }, kept.path(QStringLiteral("viewers.plist")));
    FeedSource &source = viewer.attach({ program() });
    // Without the first-comment mark, so it gets no welcome, and row 0 is the one row when the
    // menu is opened.
    source.feed(byViewer(1, QStringLiteral("うざい"), 10, QStringLiteral("666")));
    viewer.settle();
    // Muting acts on what comes next: this comment keeps its row and is not counted.
    commentAction(*viewer.window, *viewer.window->commentMenu(0), "actionMuteViewer")->trigger();
    // Numbers 2 to 4 all carry the first-comment mark, so each would be welcomed if it reached
    // Rejoinly. One post instead of three shows that 2 and 4 were kept back.
    source.feed(byViewer(2, QStringLiteral("まだいる"), 11, QStringLiteral("666"), true));
    source.feed(byViewer(3, QStringLiteral("こんにちは"), 12, QStringLiteral("777"), true));
    source.feed(byViewer(4, QStringLiteral("しつこい"), 13, QStringLiteral("666"), true));
    viewer.settle();
    EXPECT_EQ(viewer.column(CommentListModel::TextColumn),
              (QStringList { "うざい", "こんにちは", "3コメさん、はじめまして！ゆっくりしていってね" }));
    EXPECT_EQ(viewer.transcript(QStringLiteral("posOwnertVIPComment")).size(), 1) << "no welcome for the muted";
    EXPECT_EQ(viewer.child<QLabel>("labelMuted")->text(), QStringLiteral("2 muted"));
    EXPECT_FALSE(viewer.child<QLabel>("labelMuted")->isHidden());

#if defined(__SANITIZE_THREAD__)
    // The preferences window's panes are drawn by Qt's pooled image threads, which are not
    // built with the sanitizer; the mute itself has been checked above.
    viewer.window->close();
    GTEST_SKIP() << "unmuting from the preferences window is not run under ThreadSanitizer";
#endif
    viewer.window->showPreferences();
    QListWidget *list = nullptr;
    QPushButton *unmute = nullptr;
    // The muted viewers' list and its button sit in one pane of the preferences window and are
    // found by name, whichever pane is in front.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("preferencesWindow")) {
            list = widget->findChild<QListWidget *>(QStringLiteral("listMutedViewers"));
            unmute = widget->findChild<QPushButton *>(QStringLiteral("buttonUnmute"));
        }
    }
    ASSERT_TRUE(list && unmute);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("666"));
    list->setCurrentRow(0);
    unmute->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(list->count(), 0);
    source.feed(byViewer(5, QStringLiteral("もどった"), 14, QStringLiteral("666"), true));
    viewer.settle();
    // The comment hidden earlier does not come back, so the new one takes row 3, after the three
    // rows checked above; its own welcome follows it.
    EXPECT_EQ(viewer.column(CommentListModel::TextColumn).mid(3, 1), QStringList { "もどった" });
    EXPECT_EQ(viewer.transcript(QStringLiteral("posOwnertVIPComment")).size(), 2);
    viewer.window->close();
}

// Ctrl+F filters by text or viewer; "only this viewer" keeps one viewer's comments.
TEST(MainWindow, SearchAndOnlyThisViewerFilterTheList)
{
    Viewer viewer("en_US.UTF-8", { QStringLiteral("Sievelets") });
    viewer.attach({ program(), byViewer(1, QStringLiteral("こんばんは"), 1, QStringLiteral("111")),
                    byViewer(2, QStringLiteral("ばんは"), 2, QStringLiteral("222")),
                    byViewer(3, QStringLiteral("草"), 3, QStringLiteral("111")),
                    byViewer(4, QStringLiteral("1111を見て"), 4, QStringLiteral("333")) });
    // Filtering happens in the view's model, so the test reads that one and not the window's full
    // list of comments.
    QAbstractItemModel *shown = viewer.window->commentView().model();
    auto texts = [&] {
        QStringList out;
        for (int row = 0; row < shown->rowCount(); ++row)
            out.append(shown->index(row, CommentListModel::TextColumn).data().toString());
        return out;
    };
    // Text and viewer are searched together: 111 finds both comments of that viewer and also the
    // text with 1111, and the viewer-only form drops the latter. Each case replaces the filter
    // before it.
    const struct {
        const char *filter;
        bool viewerOnly;
        QStringList rows;
    } cases[] = {
        { "ばんは", false, { "こんばんは", "ばんは" } },
        { "222", false, { "ばんは" } },
        { "111", false, { "こんばんは", "草", "1111を見て" } },
        { "111", true, { "こんばんは", "草" } },
        { "", false, { "こんばんは", "ばんは", "草", "1111を見て" } },
    };
    for (const auto &c : cases) {
        viewer.window->setFilter(QString::fromUtf8(c.filter), c.viewerOnly);
        EXPECT_EQ(texts(), c.rows) << c.filter << (c.viewerOnly ? " (viewer)" : "");
    }
    // The last case cleared the filter, so row 2 is again the third comment, by viewer 111.
    commentAction(*viewer.window, *viewer.window->commentMenu(2), "actionOnlyThisViewer")->trigger();
    EXPECT_EQ(texts(), (QStringList { "こんばんは", "草" }));
    // The filter box is open after the menu's choice, so the user can see why comments are missing
    // and can clear it.
    EXPECT_FALSE(viewer.child<QLineEdit>("txtfldFilter")->isHidden());
}

// A replay in the window: its transport paces it on the recording's clock, pauses it,
// skips ahead (what it skips is shown as past comments and never reaches the plug-ins) and
// plays the rest at once.
TEST(MainWindow, TheReplayTransportPausesSpeedsAndSkipsAhead)
{
    TemporaryProfile kept;
    const QString path = kept.path(QStringLiteral("replay.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<packet>");
    const std::int64_t start = Clock::toNanos(kStart);
    // Six comments, one minute apart, from viewers 101 to 106: c1 at one minute after the start,
    // c6 at six.
    for (int i = 1; i <= 6; ++i)
        file.write(QStringLiteral("<chat no=\"%1\" date=\"%2\" user_id=\"%3\">c%1</chat>")
                       .arg(i)
                       .arg(kStart.toSecsSinceEpoch() + i * 60)
                       .arg(100 + i)
                       .toUtf8());
    file.write("</packet>");
    file.close();

    Viewer viewer("en_US.UTF-8", { QStringLiteral("Rejoinly") });
    // Two layers of time: the replay's clock starts at c1 and runs at speed 1 on this manual one,
    // so 60 s added here is one minute of the recording.
    auto real = std::make_shared<ManualClock>(Clock::toNanos(kStart));
    auto clock = std::make_shared<ReplayClock>(start + 60 * kNanosPerSecond, 1, real);
    ASSERT_TRUE(viewer.window->attachSource(std::make_unique<RecordingEventSource>(path, clock, true, false)));
    ASSERT_TRUE(viewer.window->transport());
    // Waits up to five seconds for a number of rows, posts included, and returns the comments
    // alone, whose texts begin with c. Two rows, for instance, are c1 and its welcome. When enough
    // rows are there already it does not wait.
    auto rows = [&](int wanted) {
        QElapsedTimer waited;
        waited.start();
        while (viewer.window->comments().rowCount() < wanted && waited.elapsed() < 5000)
            viewer.settle();
        return viewer.column(CommentListModel::TextColumn).filter(QRegularExpression(QStringLiteral("^c")));
    };
    auto *pause = viewer.window->findChild<QPushButton *>(QStringLiteral("btnPauseReplay"));
    auto *speed = viewer.window->findChild<QComboBox *>(QStringLiteral("popupReplaySpeed"));
    auto *slider = viewer.window->findChild<QSlider *>(QStringLiteral("sliderReplayPosition"));
    ASSERT_TRUE(pause && speed && slider);
    // The slider counts in seconds from c1: 360 minus 60 gives 300.
    EXPECT_EQ(slider->maximum(), 5 * 60) << "from the first comment to the last";
    EXPECT_EQ(rows(2), QStringList { "c1" }) << "c2 is a minute away";

    real->advance(60);
    EXPECT_EQ(rows(4), (QStringList { "c1", "c2" }));
    pause->click();
    // Ten minutes would be enough for the four remaining comments, the last of which is four
    // minutes away, if the pause did not hold the clock.
    real->advance(600);
    // Real time has to pass here: rows(4) already has its four rows and would return before the
    // source had looked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // the source looks every 20 ms
    viewer.settle();
    EXPECT_EQ(rows(4).size(), 2) << "paused";
    pause->click();

    // Skip to the fifth comment's time: c3 and c4 come as past comments, unanswered.
    viewer.window->transport()->refresh();
    // 240 s after c1, which is c5's time, five minutes after the start.
    slider->setValue(4 * 60);
    // Setting the value from code does not emit the signal of a released handle, so it is sent by
    // name, as the end of a drag would send it.
    QMetaObject::invokeMethod(slider, "sliderReleased");
    // Eight rows: five comments and three welcomes.
    EXPECT_EQ(rows(8), (QStringList { "c1", "c2", "c3", "c4", "c5" }));
    const QStringList marks = viewer.column(CommentListModel::MarkColumn);
    const QStringList texts = viewer.column(CommentListModel::TextColumn);
    EXPECT_TRUE(marks.at(texts.indexOf("c3")).contains(QLatin1String("Past")));
    EXPECT_TRUE(marks.at(texts.indexOf("c4")).contains(QLatin1String("Past")));
    EXPECT_EQ(viewer.transcript(QStringLiteral("posOwnertVIPComment")).size(), 3) << "c1, c2 and c5 welcomed";

    // The entry with speed 0 is the one that plays without waiting. Choosing it from code does not
    // emit activated, which Qt reserves for a choice by the user, so the next line does.
    speed->setCurrentIndex(speed->findData(0.0));
    emit speed->activated(speed->currentIndex());
    EXPECT_EQ(rows(10).size(), 6) << "instant: the rest at once";
    // The clock stops at c6's time, six minutes after the start, and runs no further.
    EXPECT_EQ(clock->nowNanos(), start + 6 * 60 * kNanosPerSecond);
    viewer.window->close();
}

// Sources that move the clock themselves (an instant replay, a script on the manual clock
// of a picture) let the plug-ins answer each comment before the clock moves on: every
// welcome shows the time of the comment it answers.
TEST(MainWindow, SourcesThatMoveTheClockWaitForThePluginsAnswers)
{
    constexpr int kComments = 20;
    // The same twenty comments, ten seconds apart, once as a recording and once as a script, and
    // the same checks for both.
    for (const bool script : { false, true }) {
        SCOPED_TRACE(script ? "script on the manual clock" : "instant replay");
        TemporaryProfile kept;
        const QString path = kept.path(script ? QStringLiteral("s.jsonl") : QStringLiteral("r.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (script) {
            // The script sets its clock to the program's start first, so each later advance of ten
            // seconds puts comment i at i times 10 s, as the dates in the recording do.
            file.write(QStringLiteral("{\"clock\": %1}\n{\"start\": {\"owner\": true, \"program\": {\"title\": "
                                      "\"t\", \"startTime\": %1}}}\n")
                           .arg(kStart.toSecsSinceEpoch())
                           .toUtf8());
        } else {
            file.write("<packet>");
        }
        for (int i = 1; i <= kComments; ++i) {
            if (script)
                file.write(QStringLiteral("{\"advance\": 10}\n{\"comment\": {\"no\": %1, \"text\": \"c%1\", "
                                          "\"firstComment\": true, \"user\": {\"id\": \"%2\"}}}\n")
                               .arg(i)
                               .arg(100 + i)
                               .toUtf8());
            else
                file.write(QStringLiteral("<chat no=\"%1\" date=\"%2\" user_id=\"%3\">c%1</chat>")
                               .arg(i)
                               .arg(kStart.toSecsSinceEpoch() + i * 10)
                               .arg(100 + i)
                               .toUtf8());
        }
        if (!script)
            file.write("</packet>");
        file.close();

        // A replay's session runs on the recording's clock, as `replay --window` has it.
        auto replayClock = std::make_shared<ReplayClock>(Clock::toNanos(kStart), 1, std::make_shared<ManualClock>());
        // The script moves the viewer's own manual clock, so no other one is passed. The replay's
        // clock rests on a manual clock that nobody advances, so it moves when the source moves
        // it.
        Viewer viewer("en_US.UTF-8", { QStringLiteral("Rejoinly") }, {},
                      script ? nullptr : std::shared_ptr<Clock>(replayClock));
        if (script) {
            // The callback lets the script wait until the plug-ins are done before it goes on. It
            // holds a plain pointer, which works because the fixture destroys the window, and the
            // source with it, before the session.
            ViewerSession *session = viewer.session.get();
            ASSERT_TRUE(viewer.window->attachSource(
                std::make_unique<ScriptSource>(path, viewer.clock, [session] { session->flush(); })));
        } else {
            ASSERT_TRUE(
                viewer.window->attachSource(std::make_unique<RecordingEventSource>(path, replayClock, true, true)));
        }
        QElapsedTimer waited;
        waited.start();
        // Waits for the answers, not the comments, as each answer comes after its comment. The
        // extra settle below brings the last one into the list.
        while (viewer.transcript(QStringLiteral("posOwnertVIPComment")).size() < kComments && waited.elapsed() < 10000)
            viewer.settle();
        viewer.settle();
        const QStringList texts = viewer.column(CommentListModel::TextColumn);
        const QStringList times = viewer.column(CommentListModel::TimeColumn);
        // Must hold before the loop, which reads the row after each comment: twenty comments, each
        // with one answer.
        ASSERT_EQ(texts.size(), 2 * kComments) << texts.join('\n').toStdString();
        for (int row = 0; row < texts.size(); row += 2) {
            EXPECT_EQ(texts.at(row), QStringLiteral("c%1").arg(row / 2 + 1));
            // Rows go in pairs: row 4 is c3 and row 5 its answer. Had the clock moved on before
            // the plug-in replied, the answer would show a later time.
            EXPECT_EQ(times.at(row + 1), times.at(row)) << "the answer to " << texts.at(row).toStdString();
        }
        viewer.window->close();
    }
}

} // namespace

namespace {

// The list's bound: comments added in runs (as the window adds what came meanwhile) leave
// the same rows and the same count of dropped ones as one at a time, a run longer than the
// list included, and each run is one insertion and at most one drop.
TEST(CommentList, RunsOfCommentsKeepTheNewestWithinTheBoundAndCountTheRest)
{
    // No Viewer is built here, so the application object has to be set up by hand.
    ensureApplication();
    constexpr int kLimit = CommentListModel::kRowLimit;
    // The second row of sizes reaches the limit less two and then crosses it with a run of four,
    // dropping two. The third starts with a run two longer than the whole list. The last size of
    // each row is repeated until the total is reached.
    const std::vector<std::vector<int>> runs = {
        { 1 }, // one at a time: the reference
        { 3, kLimit - 5, 4, 1, 6 },
        { kLimit + 2, 5, 1 },
    };
    for (const std::vector<int> &sizes : runs) {
        CommentListModel model;
        model.setProgram(program().program);
        int insertions = 0;
        int drops = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++drops; });
        // Nine more than fit, so each variant must end with exactly nine dropped.
        const int total = kLimit + 9;
        int no = 0;
        int batches = 0;
        for (std::size_t i = 0; no < total; ++i) {
            // An index past the end stays on the last size, and the run is cut short where the
            // total would be passed.
            const int size = std::min(sizes[std::min(i, sizes.size() - 1)], total - no);
            std::vector<std::pair<CommentArrived, quint64>> run;
            // Numbers start at 1 and serials at 2, so a serial is one more than its comment's
            // number. Keeping them apart shows a mix-up of the two below.
            for (int k = 0; k < size; ++k, ++no)
                run.emplace_back(comment(quint64(no + 1), QStringLiteral("c"), no / 200), quint64(no + 2));
            // The reference goes through the single call; the other variants use addComments() for
            // each run, even one of a single comment.
            if (sizes.size() == 1 && size == 1)
                model.addComment(run.front().first, run.front().second);
            else
                model.addComments(run);
            ++batches;
        }
        SCOPED_TRACE(sizes.front());
        EXPECT_EQ(model.rowCount(), kLimit);
        EXPECT_EQ(model.dropped(), 9U);
        EXPECT_EQ(model.commentCount(), quint64(total));
        // Numbers 1 to 9 were dropped, so the list begins with 10.
        EXPECT_EQ(model.row(0).no, 10U) << "the oldest kept";
        EXPECT_EQ(model.row(kLimit - 1).no, quint64(total));
        EXPECT_EQ(model.row(kLimit - 1).serial, quint64(total + 1));
        // One signal per run, even where the run is longer than the list: a view attached to the
        // model then has one insertion to handle instead of one for each comment.
        EXPECT_EQ(insertions, batches);
        EXPECT_LE(drops, batches);
        // A post still goes right after the comment it answers.
        model.addPost(kStart, QStringLiteral("answer"), {}, 0, quint64(total));
        // The serial passed is that of the last comment but one. Its answer goes between the last
        // two comments, and the full list drops its oldest row to make room, which puts the answer
        // one row before the end and the dropped count at 10.
        EXPECT_EQ(model.row(kLimit - 2).text, QStringLiteral("answer"));
        EXPECT_EQ(model.dropped(), 10U);
    }
}

} // namespace
