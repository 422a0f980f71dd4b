// The dictionary window through the Speech menu: rows from the dictionary the plug-in
// holds, Add and Delete saved (by the disconnection at the latest), and the window following
// a reload at a connection start and a word taught in a comment.

#include "Application.h"
#include "Builders.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/MenuItem.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <thread>

namespace varnhold {
namespace {

using namespace testkit;

constexpr QSize kWindowSnapshotSize { 600, 520 };

// Drives the built plug-in through its menu item and the window's own widgets, with its files in a
// temporary profile. open() must run before the widget pointers are used, and again after the
// plug-in is reloaded. saved() disconnects the plug-in as a side effect, so a test that needs a
// connection afterwards has to start one.
class SpeechDictionaryWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testkit::ensureApplication(); }
    void SetUp() override
    {
        services.extra.sounds = makeNullSoundPlayerFactory();
        // Written before the plug-in is loaded, so the window has two words to show even before
        // the first connection.
        ASSERT_TRUE(writePropertyListFile(file, QVariantMap { { "東方", "とうほう" }, { "草", "くさ" } }));
        plugin = loadBuiltPlugin("Speech", services.services());
        ASSERT_TRUE(plugin.instance);
    }
    void open()
    {
        auto item = plugin.instance->pluginMenuItem()->findItemWithAction("dictionaryManager");
        ASSERT_TRUE(item && item->perform());
        // The menu action hands back no window, so it is searched for among the visible top-level
        // widgets by its object name.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "SpeechDictionaryManagerWindow" && widget->isVisible())
                window = widget;
        }
        ASSERT_TRUE(window);
        // The names must match the window's object names letter for letter. findChild returns null
        // for a name it does not find, which the assertion at the end catches before a test uses
        // the pointer.
        table = window->findChild<QTableWidget *>("tableviewDictionary");
        word = window->findChild<QLineEdit *>("txtfiledWord");
        reading = window->findChild<QLineEdit *>("txtfldPhonetic");
        add = window->findChild<QPushButton *>("buttonAdd");
        remove = window->findChild<QPushButton *>("buttonDelete");
        viewers = window->findChild<QComboBox *>("popupViewer");
        undo = window->findChild<QPushButton *>("buttonUndo");
        forgetViewer = window->findChild<QPushButton *>("buttonForgetViewer");
        detail = window->findChild<QLabel *>("labelTaughtDetail");
        ASSERT_TRUE(table && word && reading && add && remove && viewers && undo && forgetViewer && detail);
    }
    // A comment with a teach or forget command, on the comment thread; nothing is spoken.
    void comment(const char *text, quint64 no, const char *viewer = nullptr)
    {
        services.defaults->setString("Apple-not-installed", "SpeechListenerMethod");
        CommentBuilder builder;
        builder.text(QString::fromUtf8(text)).no(no);
        if (viewer)
            builder.userId(viewer);
        // The role is set inside the new thread because it belongs to the thread that sets it. The
        // lambda holds references to locals of this function, which stay valid because the thread
        // is joined before it returns.
        std::thread comments([&] {
            markCurrentThread(ThreadRole::Comment);
            plugin.instance->processCommentWithClass(nullptr, builder.build(), false);
        });
        comments.join();
    }
    // "word:teacher" of every row.
    QStringList teachers() { return rows(2, ":"); }
    // An invalid QVariant chooses the first entry, which stands for everyone; otherwise the entry
    // is found by its data. Qt sends activated() only when a user makes the choice, not for
    // setCurrentIndex(), so the signal is emitted by hand to make the window react.
    void chooseViewer(const QVariant &viewer)
    {
        viewers->setCurrentIndex(viewer.isValid() ? viewers->findData(viewer) : 0);
        emit viewers->activated(viewers->currentIndex());
    }
    // "word=reading" (or the word and another column) of every row.
    QStringList rows(int column = 1, const char *separator = "=")
    {
        // Changes that came from the comment thread may still be waiting in the event queue.
        // Handling them first makes the table current before it is read.
        QApplication::processEvents();
        QStringList shown;
        for (int row = 0; row < table->rowCount(); ++row)
            shown.append(table->item(row, 0)->text() + separator + table->item(row, column)->text());
        return shown;
    }
    // The file after the disconnection, which writes what is pending.
    QVariantMap saved()
    {
        // A file that cannot be read gives an empty map here, not an error.
        plugin.instance->disconnect();
        return readPropertyListFile(file).value_or(QVariant()).toMap();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // plug-in goes before the services it uses, and the profile with its files goes last.
    TemporaryProfile profile;
    const QString file = profile.path("home/.local/share/Varnhold/learning.plist");
    TestServices services;
    LoadedPlugin plugin;
    // A QPointer turns null when the window is deleted, so a test that reloads the plug-in can ask
    // whether there is still a window to close.
    QPointer<QWidget> window;
    QTableWidget *table = nullptr;
    QLineEdit *word = nullptr;
    QLineEdit *reading = nullptr;
    QPushButton *add = nullptr;
    QPushButton *remove = nullptr;
    QComboBox *viewers = nullptr;
    QPushButton *undo = nullptr;
    QPushButton *forgetViewer = nullptr;
    QLabel *detail = nullptr;
};

TEST_F(SpeechDictionaryWindow, AddDeleteAndSelectionReachTheFile)
{
    // Before any connection the window shows the stored words, and an edit made then
    // outlives the connection's load.
    open();
    EXPECT_EQ(rows(), (QStringList { "東方=とうほう", "草=くさ" }));
    word->setText("x");
    reading->setText("y");
    add->click();
    // Rows are in the order of the words' character codes, not in the order of entry: x (U+0078)
    // comes before 東 (U+6771), and that before 草 (U+8349).
    EXPECT_EQ(rows(), (QStringList { "x=y", "東方=とうほう", "草=くさ" }));
    plugin.instance->startConnection(nullptr, nullptr, false);
    EXPECT_EQ(rows(), (QStringList { "x=y", "東方=とうほう", "草=くさ" }));
    // Row 0 is the added x, so deleting it leaves the two stored words.
    table->setCurrentCell(0, 0);
    remove->click();

    open();
    open(); // opened twice: every entry once
    EXPECT_EQ(rows(), (QStringList { "東方=とうほう", "草=くさ" }));

    // Each step starts from the rows the one before it left. 乙 arrives in the third step and is
    // still there in the fourth, where 草 already exists and only changes its reading from くさ to
    // わら.
    struct Step {
        const char *word;
        const char *reading;
        QStringList rows;
    } adds[] = {
        { "", "a", { "東方=とうほう", "草=くさ" } },
        { "a", "", { "東方=とうほう", "草=くさ" } },
        { "乙", "おつ", { "乙=おつ", "東方=とうほう", "草=くさ" } },
        { "草", "わら", { "乙=おつ", "東方=とうほう", "草=わら" } },
    };
    for (const Step &step : adds) {
        word->setText(QString::fromUtf8(step.word));
        reading->setText(QString::fromUtf8(step.reading));
        add->click();
        EXPECT_EQ(rows(), step.rows) << step.word << "=" << step.reading;
        QStringList inFile;
        // QVariantMap is sorted by key, which is also the order of the rows, so file and table can
        // be compared as plain lists.
        for (auto [key, value] : saved().asKeyValueRange())
            inFile.append(key + "=" + value.toString());
        EXPECT_EQ(inFile, step.rows) << step.word;
    }

    // Delete needs a selected row; the selection fills the fields.
    remove->click();
    EXPECT_EQ(rows().size(), 3);
    // 乙 now holds row 0, so row 1 is 東方.
    table->setCurrentCell(1, 0);
    EXPECT_EQ(word->text(), "東方");
    EXPECT_EQ(reading->text(), "とうほう");
    remove->click();
    EXPECT_EQ(rows(), (QStringList { "乙=おつ", "草=わら" }));
    EXPECT_FALSE(saved().contains("東方"));
    remove->click(); // nothing remembered any more
    EXPECT_EQ(rows().size(), 2);
}

// Words no comment can forget (the forget command cannot hold ")") are listed and deleted.
TEST_F(SpeechDictionaryWindow, ListsAndDeletesWordsWithGroups)
{
    // Replaces the file SetUp wrote. The plug-in is already loaded, so the connection started next
    // is what brings these words in.
    ASSERT_TRUE(writePropertyListFile(file, QVariantMap { { "(?<n>x)", "エックス" }, { "(y)\\1", "ワイ" } }));
    plugin.instance->startConnection(nullptr, nullptr, false);
    open();
    EXPECT_EQ(rows(), (QStringList { "(?<n>x)=エックス", "(y)\\1=ワイ" }));
    // The words share their first character, and ? sorts before y, so row 1 is the one with the
    // back reference.
    table->setCurrentCell(1, 0);
    remove->click();
    EXPECT_EQ(rows(), QStringList { "(?<n>x)=エックス" });
    EXPECT_EQ(saved(), (QVariantMap { { "(?<n>x)", "エックス" } }));
}

TEST_F(SpeechDictionaryWindow, FollowsReloadsAndTeaching)
{
    plugin.instance->startConnection(nullptr, nullptr, false);
    open();
    EXPECT_EQ(rows().size(), 2);

    // The file changes and a new connection reloads it: the open window shows the new words
    // and its edits go to them.
    ASSERT_TRUE(writePropertyListFile(file, QVariantMap { { "新", "しん" } }));
    plugin.instance->startConnection(nullptr, nullptr, false);
    EXPECT_EQ(rows(), QStringList { "新=しん" });
    word->setText("旧");
    reading->setText("きゅう");
    add->click();
    // The whole map is compared, so a word from before the reload that found its way back into the
    // file would fail here.
    EXPECT_EQ(saved(), (QVariantMap { { "新", "しん" }, { "旧", "きゅう" } }));

    // A word taught on the comment thread appears without reopening.
    services.defaults->setString("Apple-not-installed", "SpeechListenerMethod");
    std::thread comments([&] {
        markCurrentThread(ThreadRole::Comment);
        plugin.instance->processCommentWithClass(nullptr, CommentBuilder().text("教育(弾幕=だんまく)").build(), false);
    });
    comments.join();
    // The join above guarantees that the comment has been processed, and rows() runs the pending
    // events, so the window has had its chance to update.
    EXPECT_TRUE(rows().contains("弾幕=だんまく"));
}

// Follows the records of who taught what through the table, the viewer list, forgetting and undo.
// Comment 2 changes the reading of 草, which was in the file from the start, so taking it back must
// restore くさ and not remove the word.
TEST_F(SpeechDictionaryWindow, ShowsWhoTaughtEachWordUndoesAndForgetsAViewer)
{
    plugin.instance->startConnection(nullptr, nullptr, false);
    open();
    comment("教育(弾幕=だんまく)", 1, "A%2"); // an id is outside text, shown as it is
    comment("教育(草=ばか)", 2, "T");
    comment("教育(乙=おつ)", 3, "T");
    comment("教育(初見=しょけん)", 4); // no user id
    const QString noId = plugin.bundle->localizedString("NoViewerId", QString(), "Speech");
    // 東方 came from the file and was not taught, so its teacher column stays blank, unlike 初見,
    // which was taught by a comment without an id and shows the localized text for that.
    EXPECT_EQ(teachers(), (QStringList { "乙:T", "初見:" + noId, "弾幕:A%2", "東方:", "草:T" }));
    QStringList listed;
    // The entry for everyone carries no data at all. It is written as * here to tell it from
    // entries whose data is a viewer's id.
    for (int i = 0; i < viewers->count(); ++i)
        listed.append(viewers->itemData(i).isValid() ? viewers->itemData(i).toString() : "*");
    EXPECT_EQ(listed, (QStringList { "*", "", "A%2", "T" }));
    // Everyone is still chosen at this point; the button becomes available below, once a single
    // viewer is.
    EXPECT_FALSE(forgetViewer->isEnabled());

    // The selected row says who taught it, in which comment.
    table->setCurrentCell(2, 0);
    EXPECT_TRUE(detail->text().contains("A%2") && detail->text().contains("1")) << detail->text().toStdString();

    // One viewer's words; all of them forgotten at once, 草 back to its reading from before.
    chooseViewer("T");
    EXPECT_EQ(teachers(), (QStringList { "乙:T", "草:T" }));
    ASSERT_TRUE(forgetViewer->isEnabled());
    forgetViewer->click();
    EXPECT_TRUE(teachers().isEmpty());
    EXPECT_EQ(
        saved(),
        (QVariantMap { { "初見", "しょけん" }, { "弾幕", "だんまく" }, { "東方", "とうほう" }, { "草", "くさ" } }));

    // Undo, for everyone: the latest command still in effect.
    chooseViewer(QVariant());
    // Comments 2 and 3 went with T's words, so the latest command in effect is comment 4 (初見), and
    // the next undo takes comment 1 (弾幕).
    undo->click();
    EXPECT_FALSE(saved().contains("初見"));
    undo->click();
    EXPECT_EQ(saved(), (QVariantMap { { "東方", "とうほう" }, { "草", "くさ" } }));
    undo->click(); // nothing left to undo
    EXPECT_EQ(rows(), (QStringList { "東方=とうほう", "草=くさ" }));

    // An undone forget gives the word back; the records outlive the run.
    comment("忘却(東方)", 5, "B");
    EXPECT_FALSE(saved().contains("東方"));
    plugin.instance->disconnect();
    // The forget command was recorded before the disconnection. Undo has to find it again under
    // viewer B after this new connection.
    plugin.instance->startConnection(nullptr, nullptr, false);
    chooseViewer("B");
    undo->click();
    EXPECT_EQ(saved().value("東方"), "とうほう");
}

TEST(SpeechDictionaryWindowInTheViewer, TheWindowCommandShowsItAndSaysWhatIsWrong)
{
    TemporaryProfile profile;
    // The folder holds just the Speech plug-in, so the name Nobody in the last case cannot be
    // found.
    const QString plugins = pluginFolderWith(profile.root(), { "Speech" });
    const QString shot = profile.path("window.png");
    struct Case {
        const char *menu;
        int exitCode;
        const char *said;
    } cases[] = {
        { "Speech:dictionaryManager", 0, "" },
        { "Speech", 2, "PLUGIN:ACTION" },
        { "Speech:noSuchAction", 2, "noSuchAction" },
        { "Nobody:dictionaryManager", 2, "Nobody" },
    };
    for (const Case &c : cases) {
        // The first case leaves a picture behind. Without the removal, the failing cases after it
        // would find that file and seem to have taken one.
        QFile::remove(shot);
        const auto run
            = runProgram(varnholdProgram(), { "window", "--plugins", plugins, "--menu", c.menu, "--screenshot", shot });
        EXPECT_EQ(run.exitCode, c.exitCode) << c.menu << ": " << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.said)) << c.menu << ": " << run.err.constData();
        // A missing file loads as a null image, so this checks both that success writes a readable
        // picture and that failure writes none.
        EXPECT_EQ(!QImage(shot).isNull(), c.exitCode == 0) << c.menu;
    }
}

TEST_F(SpeechDictionaryWindow, ViewersTabListsSearchesAndSetsWhoIsNotRead)
{
    plugin.instance->startConnection(nullptr, nullptr, false);
    // Viewer 111 writes twice, in comments 1 and 3. The list must show that viewer once, with the
    // later text and ahead of 222.
    comment("はじめまして", 1, "111");
    comment("こんばんは", 2, "222");
    comment("また来たよ", 3, "111");
    open();
    auto *tabs = window->findChild<QTabWidget *>("tabsDictionary");
    auto *list = window->findChild<QTableWidget *>("tableViewers");
    auto *search = window->findChild<QLineEdit *>("txtfldViewerSearch");
    auto *voice = window->findChild<QComboBox *>("popupViewerVoice");
    ASSERT_TRUE(tabs && list && search && voice);
    tabs->setCurrentIndex(1);
    // Reads the table afresh at each call and joins columns 0, 2 and 3: the viewer, the last
    // comment and the voice setting.
    const auto shown = [&] {
        QStringList rows;
        for (int row = 0; row < list->rowCount(); ++row)
            rows.append(list->item(row, 0)->text() + " " + list->item(row, 2)->text() + " "
                        + list->item(row, 3)->text());
        return rows;
    };
    // Newest first, each viewer once with the last comment.
    EXPECT_EQ(shown(), (QStringList { "111 また来たよ ", "222 こんばんは " }));
    // The search text occurs in the last comment of 222 and in neither viewer's id, so the search
    // has to cover the comments.
    search->setText("こんばん");
    EXPECT_EQ(shown(), QStringList { "222 こんばんは " });
    search->clear();

    // The voice box works on the selected viewer and stays disabled until a row is selected. Row 1
    // is viewer 222.
    EXPECT_FALSE(voice->isEnabled());
    list->selectRow(1);
    ASSERT_TRUE(voice->isEnabled());
    // The entry is found by its localized text, so the test does not depend on the language it
    // runs in. findText returns -1 when there is no such entry.
    const int notRead = voice->findText(plugin.bundle->localizedString("NotRead", QString(), "Speech"));
    ASSERT_GE(notRead, 0);
    voice->setCurrentIndex(notRead);
    emit voice->activated(notRead);
    EXPECT_EQ(shown().value(1), "222 こんばんは " + plugin.bundle->localizedString("NotRead", QString(), "Speech"));
    // The file is read without a disconnection before it, so the choice must have been written
    // when it was made.
    const QVariant stored
        = readPropertyListFile(profile.path("home/.local/share/Varnhold/speech-viewers.plist")).value_or(QVariant());
    EXPECT_TRUE(stored.toMap().value("222").toMap().value("NotRead").toBool());
}

TEST_F(SpeechDictionaryWindow, LooksAsReviewedInBothLanguages)
{
    useSnapshotLook();
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        // Set before the plug-in is loaded again, so the new window is built under this language.
        // It lasts for one turn of the loop.
        ScopedEnvironment locale("LC_ALL", QByteArray(language.locale));
        if (window)
            window->close();
        // The old plug-in is dropped before SetUp writes the dictionary again, so nothing it saves
        // on the way out can overwrite the fresh file.
        plugin = {};
        SetUp();
        plugin.instance->startConnection(nullptr, nullptr, false);
        comment("教育(弾幕=だんまく)", 1, "12345678");
        open();
        const std::string snapshot = std::string("speech/tests/snapshots/dictionary-window-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*window, kWindowSnapshotSize), snapshot.c_str()));
    }
}

} // namespace
} // namespace varnhold
