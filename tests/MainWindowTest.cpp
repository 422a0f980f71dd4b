// The main window on a real session: what it shows, its menus, the post box, following the
// newest comment, the backlog, closing. Nothing here paints (the snapshot is a program of
// its own), so these run under ThreadSanitizer, whose view Qt's own painting threads cloud.

#include "MainWindowFixture.h"

#include "PluginHost.h"
#include "PreferencesWindow.h"

#include <varnhold/foundation/PropertyList.h>
#include <varnhold/ui/MenuItem.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

TEST(MainWindow, ListShowsEachCommentWithItsMarksAndWhatThePluginsDid)
{
    Viewer viewer;
    std::vector<ViewerEvent> events = fewComments();
    CommentArrived past = firstComment(comment(9, QStringLiteral("old news"), -600, QStringLiteral("じろう")));
    past.history = true;
    events.insert(events.begin() + 1, past);
    viewer.attach(events);
    viewer.window->refreshStatus();

    EXPECT_EQ(viewer.child<QLabel>("labelProgramTitle")->text(), QStringLiteral("ゆっくり雑談配信 #12"));
    EXPECT_EQ(viewer.child<QLabel>("labelTimeLeft")->text(), QStringLiteral("0:30:00 left"));
    viewer.clock->setNow(Clock::toNanos(kStart.addSecs(31 * 60)));
    viewer.window->refreshStatus();
    EXPECT_EQ(viewer.child<QLabel>("labelTimeLeft")->text(), QStringLiteral("Ended"));

    // The history comment is shown, never delivered: Rejoinly welcomes the three first
    // comments of this run only, and announces the NG one.
    const QStringList texts = viewer.column(CommentListModel::TextColumn);
    ASSERT_EQ(texts.size(), 10) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts.mid(0, 7),
              (QStringList { "old news", "初見です", "こんばんは", "今日は何の話？", "今日はゲームの話をします",
                             "（NG）", "たろうさん、いらっしゃい！" }));
    EXPECT_EQ(viewer.column(CommentListModel::MarkColumn).mid(0, 7),
              (QStringList { "First Past", "First", "First", "", "Owner", "First NG", "Owner" }));
    EXPECT_EQ(viewer.column(CommentListModel::UserColumn).mid(0, 4),
              (QStringList { "じろう", "たろう", "67890", "たろう" }));
    EXPECT_EQ(viewer.column(CommentListModel::TimeColumn).mid(0, 3),
              (QStringList { "-0:10:00", "0:00:12", "0:00:40" }));
    EXPECT_EQ(viewer.column(CommentListModel::NumberColumn).mid(5, 2), (QStringList { "5", "" }));
    EXPECT_EQ(texts.mid(7),
              (QStringList { "2コメさん、いらっしゃい！", "5コメさん、いらっしゃい！",
                             "5番のコメントはNGに指定されました" }));
    EXPECT_EQ(viewer.transcript(QStringLiteral("posOwnertVIPComment")).size(), 4);

    // A plug-in's replaced text takes the comment's place in the list.
    viewer.session->transcript()->event(QStringLiteral("Sievelets"), QStringLiteral("modifyCommentTo"),
                                        { { QStringLiteral("no"), 3 }, { QStringLiteral("text"), "省略" } });
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.column(CommentListModel::TextColumn).at(3), QStringLiteral("省略"));
}

TEST(MainWindow, MenusCarryTheFileItemsAndEveryPluginMenuWithItsState)
{
    Viewer viewer("en_US.UTF-8", { QStringLiteral("Sievelets"), QStringLiteral("Speech") });
    QStringList titles;
    for (QAction *action : viewer.window->menuBar()->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList { "File", "Comment Art Filter", "Speak Comments" }));
    QStringList fileItems;
    for (QAction *action : viewer.window->menuBar()->actions().first()->menu()->actions()) {
        if (!action->isSeparator())
            fileItems.append(action->text() + (action->isEnabled() ? "" : " (off)"));
    }
    // The sources' items wait for the lead's wiring of replay and bridge.
    EXPECT_EQ(fileItems,
              (QStringList { "Open Recording… (off)", "Listen for a Comment Source… (off)", "Disconnect",
                             "Preferences…", "Quit" }));
    viewer.window->setRecordingOpener([](const QString &, QString *) { return std::make_unique<FeedSource>(); });
    viewer.window->setBridgeStarter([](QString *) { return std::make_unique<FeedSource>(); });
    const QList<QAction *> items = viewer.window->menuBar()->actions().first()->menu()->actions();
    EXPECT_TRUE(items.at(0)->isEnabled());
    EXPECT_TRUE(items.at(1)->isEnabled());

    // A toggle performs the plug-in's action and the check mark follows its item's state.
    QAction *filter = viewer.window->menuBar()->actions().at(1);
    std::shared_ptr<MenuItem> item = viewer.session->host().plugin(QStringLiteral("Sievelets"))->menuItem;
    ASSERT_TRUE(filter->isCheckable());
    const bool before = item->state() == MenuItem::On;
    EXPECT_EQ(filter->isChecked(), before);
    filter->trigger();
    EXPECT_EQ(item->state() == MenuItem::On, !before);
    EXPECT_EQ(filter->isChecked(), !before);
    item->setState(before ? MenuItem::On : MenuItem::Off);
    QCoreApplication::processEvents();
    EXPECT_EQ(filter->isChecked(), before);

    // A plug-in's window opens through its menu action.
    QMenu *speech = viewer.window->menuBar()->actions().at(2)->menu();
    ASSERT_NE(speech, nullptr);
    QAction *dictionary = nullptr;
    for (QAction *action : speech->actions()) {
        if (action->text().startsWith(QLatin1String("Dictionary Manager")))
            dictionary = action;
    }
    ASSERT_NE(dictionary, nullptr);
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
    Viewer viewer("ja_JP.UTF-8",
                  { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets"), QStringLiteral("Scrollcast") });
    viewer.window->showPreferences();
    auto *preferences = dynamic_cast<PreferencesWindow *>([] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("preferencesWindow") && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget *>(nullptr);
    }());
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->identifiers(), (QStringList { "Rejoinly", "Scrollcast", "Filters" }));
    EXPECT_EQ(preferences->windowTitle(), QStringLiteral("Varnhold 環境設定"));
    EXPECT_TRUE(preferences->selectPane(QStringLiteral("Filters")));
    viewer.window->close();
    EXPECT_FALSE(preferences->isVisible());
}

TEST(MainWindow, PostBoxPostsThroughTheConnectionAsTheBroadcaster)
{
    Viewer viewer;
    auto *text = viewer.child<QLineEdit>("txtfldPost");
    auto *button = viewer.child<QPushButton>("btnPost");
    ASSERT_TRUE(text && button);
    EXPECT_FALSE(text->isEnabled()) << "no connection yet";
    EXPECT_FALSE(viewer.session->postOwnerComment(QStringLiteral("nobody hears this")));

    viewer.attach({ program() });
    ASSERT_TRUE(text->isEnabled());
    const struct {
        const char *typed;
        const char *posted; // nullptr: nothing is posted
    } cases[] = { { "  こんばんは  ", "こんばんは" }, { "/disconnect", "/disconnect" }, { "   ", nullptr } };
    qsizetype expected = 0;
    for (const auto &c : cases) {
        text->setText(QString::fromUtf8(c.typed));
        button->click();
        viewer.settle();
        const QList<QJsonObject> posts = viewer.transcript(QStringLiteral("postOwnerComment"));
        if (c.posted) {
            ++expected;
            ASSERT_EQ(posts.size(), expected) << c.typed;
            EXPECT_EQ(posts.last().value("plugin").toString(), QStringLiteral("Varnhold"));
            EXPECT_EQ(posts.last().value("text").toString(), QString::fromUtf8(c.posted));
            EXPECT_TRUE(posts.last().value("name").isNull());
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
    viewer.session->services().application->connectToProgram(QStringLiteral("lv1001"));
    viewer.settle();
    EXPECT_TRUE(viewer.session->connected());
    EXPECT_EQ(viewer.child<QLabel>("labelProgramTitle")->text(), QStringLiteral("lv1001"));
    EXPECT_TRUE(viewer.column(CommentListModel::TextColumn).isEmpty()) << "a new program's list starts empty";
}

TEST(MainWindow, ListFollowsTheNewestUnlessTheUserScrolledUp)
{
    Viewer viewer;
    viewer.window->resize(820, 480);
    FeedSource &source = viewer.attach({ program() });
    quint64 no = 0;
    auto more = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++no;
            source.feed(comment(no, QStringLiteral("comment %1").arg(no), qint64(no)));
        }
        viewer.settle();
    };
    QScrollBar *bar = viewer.window->commentView().verticalScrollBar();
    more(200);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);
    more(50);
    EXPECT_EQ(bar->value(), 10) << "scrolled up: the list stays where the user is";
    bar->setValue(bar->maximum());
    more(5);
    EXPECT_EQ(bar->value(), bar->maximum());
    viewer.window->close();
}

TEST(MainWindow, ShowsHowFarThePluginsAreBehind)
{
    Viewer viewer;
    // Rejoinly's first welcome holds the comment thread until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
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

    source.feed(firstComment(comment(1, QStringLiteral("hi"), 10, QStringLiteral("たろう"))));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    const std::size_t extra = 3;
    for (std::size_t i = 0; i < ViewerSession::kQueueLimit + extra; ++i)
        source.feed(comment(quint64(i + 2), QStringLiteral("more"), 11));
    viewer.clock->setNow(Clock::toNanos(kStart.addSecs(10 + 42)));
    viewer.window->refreshStatus();
    EXPECT_FALSE(behind->isHidden());
    EXPECT_EQ(behind->text(), QStringLiteral("Plug-ins are behind: 10000 comments waiting, 42 s behind, 3 skipped"));
    EXPECT_EQ(viewer.window->comments().rowCount(), int(ViewerSession::kQueueLimit + extra + 1))
        << "a skipped comment is still shown";

    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    viewer.settle();
    EXPECT_EQ(viewer.session->backlog().waiting, 0U);
    EXPECT_TRUE(behind->text().endsWith(QLatin1String("3 skipped")));
    viewer.session->transcript()->removeListener(holder);
}

TEST(MainWindow, ClosingEndsTheConnectionAndSavesTheSettings)
{
    Viewer viewer;
    auto refused = std::make_unique<FeedSource>(std::vector<ViewerEvent> {}, true);
    QString error;
    EXPECT_FALSE(viewer.window->attachSource(std::move(refused), &error));
    EXPECT_EQ(error, QStringLiteral("the feed is closed"));

    const std::shared_ptr<int> firstStops = viewer.attach({ program(QStringLiteral("first")) }).stops;
    const std::shared_ptr<int> secondStops = viewer.attach({ program(QStringLiteral("second")) }).stops;
    EXPECT_EQ(*firstStops, 1) << "a new source replaces the old one";
    EXPECT_EQ(*secondStops, 0);
    EXPECT_EQ(viewer.child<QLabel>("labelProgramTitle")->text(), QStringLiteral("second"));
    ASSERT_TRUE(viewer.session->connected());

    viewer.session->services().defaults->setObject(QStringLiteral("shown"), QStringLiteral("SieveletTestKey"));
    int closings = 0;
    QObject::connect(viewer.window.get(), &MainWindow::closed, [&closings] { ++closings; });
    viewer.window->close();
    viewer.window->close();
    EXPECT_EQ(closings, 1) << "the session ends once";
    EXPECT_EQ(*secondStops, 1);
    EXPECT_FALSE(viewer.session->connected());
    EXPECT_FALSE(viewer.session->postOwnerComment(QStringLiteral("late")));
    const QVariant saved = readPropertyListFile(viewer.settingsFile()).value_or(QVariant());
    EXPECT_EQ(saved.toMap().value(QStringLiteral("SieveletTestKey")).toString(), QStringLiteral("shown"));
}

} // namespace
