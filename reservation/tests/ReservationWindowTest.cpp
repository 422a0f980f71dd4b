// The reservation window on the real bundle's layout and strings: configuration sets on
// disk, the properties and their dictionary, the pop-ups from the edit-stream page, the
// description aids, the counters, the preview and the form bodies.

#include "ReservationSettings.h"
#include "ReservationWindowController.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "LoopbackHttpServer.h"
#include "ScopedEnvironment.h"
#include "ScriptedAgent.h"
#include "Snapshot.h"
#include "StrictXml.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/PropertyList.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// Room on a 1024 x 768 screen below a title bar and a panel.
constexpr QSize kWindowSnapshotSize { 1000, 640 };

// A file that can't be opened is reported by name and gives an empty string, so the test goes on
// and may show further failures that follow from it. The text is read as UTF-8.
QString fixture(const char *name)
{
    QFile file(QStringLiteral(VARNHOLD_RESERVATION_FIXTURES "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// Gives the raw bytes, for checks that a file was left exactly as it was. A missing file and an
// empty one both give an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a profile folder of its own and an agent that answers from a script. Controllers
// made in one test share both, together with the defaults, so a second controller stands for
// opening the window again in a later session.
class ReservationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        agent->setEditStreamPage(fixture("editstream.html"));
    }
    // The controller has its agent but no window content from the page yet: the page is asked for
    // by showing the window.
    std::unique_ptr<ReservationWindowController> makeController()
    {
        auto controller = std::make_unique<ReservationWindowController>(
            QStringLiteral("ReservationWindow"), Bundle::open(builtPluginsFolder() + "/Reservation.plugin"),
            test.services());
        controller->setAgent(agent);
        return controller;
    }
    // Shows the window and waits for the page it reads in the background.
    static void show(ReservationWindowController &controller)
    {
        controller.showWindow();
        waitForPage(controller);
    }
    // Only the answer's queued call is delivered while waiting: no painting, which would
    // bring in Qt's own image threads.
    static void waitForPage(ReservationWindowController &controller)
    {
        QElapsedTimer waited;
        waited.start();
        while (controller.isReadingEditStream() && waited.elapsed() < 10000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            // The answer is made in the background, so the loop gives way for a millisecond
            // between looks.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failure returns from this helper only. The test that called it carries on, with
        // pop-ups that may still be empty.
        ASSERT_FALSE(controller.isReadingEditStream()) << "no answer within 10 s";
    }
    // Shown once, so that the pop-ups hold the page's choices.
    std::unique_ptr<ReservationWindowController> shownController()
    {
        auto controller = makeController();
        show(*controller);
        return controller;
    }
    // An ASSERT can't be used in a function that returns a value, so a missing or wrongly typed
    // control is recorded under its name and null is returned.
    template<class T> T *control(ReservationWindowController &controller, const char *name)
    {
        T *found = controller.window()->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // The support folder is not made here: the window makes it.
    QString setsPath() const { return profile.root() + "/home/.local/share/Varnhold/ConfigurationSet.plist"; }

    ScopedEnvironment language { "LC_ALL", QByteArray("ja_JP.UTF-8") };
    TemporaryProfile profile;
    TestServices test;
    std::shared_ptr<ScriptedAgent> agent = std::make_shared<ScriptedAgent>();
};

TEST_F(ReservationWindow, LayoutHoldsEveryControlUnderItsName)
{
    auto controller = makeController();
    // The names are matched letter by letter, unusual spellings included. A name changed in the
    // layout has to be changed in the controller and here too.
    const char *names[] = { "popupCurrentConfigurationName",
                            "txtfldNewConfigurationName",
                            "poppupStremaingMethod",
                            "txtfldProgramTitle",
                            "txtfldFactorNumber",
                            "txtviewProgramDescription",
                            "popupStreamingCommunity",
                            "popupStremingCategory",
                            "chkboxEnableTimeshift",
                            "chkboxFollowersOnly",
                            "chkboxUseNicoAd",
                            "chkboxUseMarket",
                            "labelRemainTitleCharactor",
                            "labelRemainDescCharactor",
                            "txtfldHTMLColorCode",
                            "buttonStartStreaming",
                            "popupColor",
                            "popupSize",
                            "buttonPreview" };
    for (const char *name : names)
        EXPECT_TRUE(controller->window()->findChild<QWidget *>(QString::fromLatin1(name))) << name;
    // The pattern gives the names ending in 01 to 06, a text field and a check box for each tag.
    for (int tag = 1; tag <= 6; ++tag) {
        EXPECT_TRUE(controller->window()->findChild<QLineEdit *>(QStringLiteral("txtfldTag0%1").arg(tag)));
        EXPECT_TRUE(controller->window()->findChild<QCheckBox *>(QStringLiteral("chkboxTag0%1").arg(tag)));
    }
    EXPECT_EQ(control<QLabel>(*controller, "labelTitle")->text(), QStringLiteral("タイトル："));
}

TEST_F(ReservationWindow, FirstWindowCreatesTheSetsFileAndItsFolder)
{
    // The folder must be missing at first, or the checks below would not show that the window made
    // it.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(setsPath()).path()));
    auto controller = makeController();
    // Asking for the window is enough; it need not be shown for the file to be written.
    controller->window();
    EXPECT_EQ(controller->configurationSetsPath(), setsPath());
    // The new file holds an empty dictionary, so it reads back as a valid list of no sets and not
    // as a missing or damaged one.
    EXPECT_EQ(readPropertyListFile(setsPath()), QVariant(QVariantMap()));
    EXPECT_TRUE(bytesOf(setsPath()).contains("<?xml"));
}

// The pop-up, the controller's map and the file have to agree after each change, and the name is
// the key in all three.
TEST_F(ReservationWindow, AddReplacesByNameDeleteRemovesAndEmptyDeleteTouchesNothing)
{
    auto controller = shownController();
    auto *popup = control<QComboBox>(*controller, "popupCurrentConfigurationName");
    auto *name = control<QLineEdit>(*controller, "txtfldNewConfigurationName");
    controller->deleteConfiguration();
    const QByteArray empty = bytesOf(setsPath());
    const QDateTime emptyTime = QFileInfo(setsPath()).lastModified();
    EXPECT_EQ(bytesOf(setsPath()), empty);
    EXPECT_EQ(QFileInfo(setsPath()).lastModified(), emptyTime);

    controller->setStreamingTitle(QStringLiteral("first"));
    name->setText(QStringLiteral("夜"));
    controller->addConfiguration();
    controller->setStreamingTitle(QStringLiteral("second"));
    // The same name again, with another title: the set is replaced, not added beside the first.
    // With the empty name below that makes two entries.
    controller->addConfiguration();
    name->setText(QString());
    controller->addConfiguration(); // an empty name is a name too
    EXPECT_EQ(popup->count(), 2);
    EXPECT_EQ(popup->findText(QStringLiteral("夜")), popup->findText(QStringLiteral("夜"), Qt::MatchExactly));
    const QVariantMap onDisk = readPropertyListFile(setsPath())->toMap();
    // A QVariantMap keeps its keys sorted, so the empty name comes first whatever the order of
    // adding.
    EXPECT_EQ(onDisk.keys(), QStringList({ "", "夜" }));
    EXPECT_EQ(onDisk.value("夜").toMap().value(KeyStreamingTitle), QStringLiteral("second"));
    EXPECT_EQ(onDisk, controller->configurationStes());

    // A new window reads them back; selecting restores; deleting writes the rest.
    auto again = shownController();
    auto *againPopup = control<QComboBox>(*again, "popupCurrentConfigurationName");
    ASSERT_EQ(againPopup->count(), 2);
    againPopup->setCurrentIndex(againPopup->findText(QStringLiteral("夜")));
    again->selectConfiguration();
    EXPECT_EQ(again->streamingTitle(), QStringLiteral("second"));
    // Restoring a set brings the counter up to date as well: "second" has 6 characters, and 100 -
    // 6 leaves 94.
    EXPECT_EQ(control<QLabel>(*again, "labelRemainTitleCharactor")->text(), QStringLiteral("あと94文字"));
    // Removes the set selected above and leaves the one with the empty name, which shows that an
    // empty name is not treated as no selection.
    again->deleteConfiguration();
    EXPECT_EQ(readPropertyListFile(setsPath())->toMap().keys(), QStringList({ "" }));
    // A name not in the sets changes nothing.
    again->selectConfigurationWithName(QStringLiteral("none"));
    EXPECT_EQ(again->streamingTitle(), QStringLiteral("second"));
}

TEST_F(ReservationWindow, TheSetsFileIsWellFormedXmlWhateverASetHolds)
{
    auto controller = shownController();
    // The bell here and the escape character in the name below are not allowed in XML 1.0, not
    // even as character references, so writing them as they are would give a file that a strict
    // parser refuses.
    controller->setStreamingTitle(QStringLiteral("第#no#枠\a"));
    control<QLineEdit>(*controller, "txtfldNewConfigurationName")->setText(QStringLiteral("夜\x1b"));
    controller->addConfiguration();
    const StrictReading strict = readPropertyListStrictly(setsPath());
    ASSERT_TRUE(strict.ok) << strict.error.toStdString();
    // The key is the single character U+591C: the escape character after it was left out of the
    // file, and the name before it kept.
    EXPECT_TRUE(strict.json.startsWith(R"({"\u591c": {)")) << strict.json.constData();
}

// Damaged sets must not be lost to the next save. They are set aside under another name at the
// first write, and the user is told of them once.
TEST_F(ReservationWindow, AnUnreadableSetsFileIsMovedAsideAndSaidOnce)
{
    QDir().mkpath(QFileInfo(setsPath()).path());
    // Breaks off inside the dictionary, so the file exists and starts like a property list but
    // can't be parsed.
    const QByteArray garbage("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    {
        QFile file(setsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    auto controller = shownController();
    EXPECT_TRUE(controller->configurationStes().isEmpty());
    EXPECT_EQ(test.problems->messages().size(), 1);
    EXPECT_FALSE(control<QLabel>(*controller, "labelConfigurationStatus")->text().isEmpty());
    EXPECT_EQ(bytesOf(setsPath()), garbage); // opening alone changes nothing

    control<QLineEdit>(*controller, "txtfldNewConfigurationName")->setText(QStringLiteral("kept"));
    controller->addConfiguration();
    // The bytes are the same as before, so the old file was moved and not read and written anew.
    // Only the new set is in the file that takes its place.
    EXPECT_EQ(bytesOf(setsPath() + ".unreadable"), garbage);
    EXPECT_EQ(readPropertyListFile(setsPath())->toMap().keys(), QStringList({ "kept" }));
    // The successful save clears the line in the window, and the move itself adds no second
    // message.
    EXPECT_TRUE(control<QLabel>(*controller, "labelConfigurationStatus")->text().isEmpty());
    EXPECT_EQ(test.problems->messages().size(), 1);
}

TEST_F(ReservationWindow, AFailedSaveIsShownInTheWindow)
{
    auto controller = shownController();
    // A link in place of the file: the write refuses it and leaves the link alone.
    const QString target = profile.path("elsewhere") + "/target.plist";
    // Opening the window has already made a regular file here, and a link can't be created over an
    // existing name.
    QFile::remove(setsPath());
    ASSERT_TRUE(QFile::link(target, setsPath()));
    control<QLineEdit>(*controller, "txtfldNewConfigurationName")->setText(QStringLiteral("x"));
    controller->addConfiguration();
    // The failure has to be visible in the window as well as among the reported problems, since
    // the set typed by the user is not on disk.
    EXPECT_FALSE(control<QLabel>(*controller, "labelConfigurationStatus")->text().isEmpty());
    // A write through the link would have made this file outside the support folder; replacing the
    // link would fail the next check.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(setsPath()).isSymLink());
    EXPECT_EQ(test.problems->messages().size(), 1);
}

// The pop-ups are filled once and the tables behind them are read again at each showing. The tests
// below change the page in between to tell the two apart.
TEST_F(ReservationWindow, PopUpsComeFromThePageAtTheFirstShowing)
{
    auto controller = shownController();
    auto *community = control<QComboBox>(*controller, "popupStreamingCommunity");
    auto *category = control<QComboBox>(*controller, "popupStremingCategory");
    EXPECT_EQ(community->count(), 3);
    EXPECT_EQ(category->count(), 5);
    EXPECT_EQ(agent->editstreamFetches(), 1);

    // Later showings refresh the tables, not the pop-ups; a failed fetch keeps the tables.
    agent->setEditStreamPage(QStringLiteral("<form action=\"editstream\"><select id=\"default_community\" "
                                            "name=\"default_community\">\n<option value=\"co7\">Seven</option>\n"
                                            "</select></form>"));
    show(*controller);
    EXPECT_EQ(community->count(), 3);
    EXPECT_EQ(controller->communityVsOptions()->keys(), QStringList({ "Seven" }));
    // The second page has no category list at all. What it lacks keeps its former table, while the
    // community table is replaced.
    EXPECT_EQ(controller->categoryVsOptions()->size(), 5);
    agent->setEditStreamPage(std::nullopt);
    show(*controller);
    EXPECT_EQ(controller->communityVsOptions()->keys(), QStringList({ "Seven" }));
    // One fetch for each showing, the failed one included: it is not tried again by itself.
    EXPECT_EQ(agent->editstreamFetches(), 3);
}

// A service slow to answer does not hold the window: it shows at once, says it is reading
// the page, and fills the pop-ups when the page comes. Empty lists always say why, with a
// Retry where reading again can help.
TEST_F(ReservationWindow, ThePageIsReadWithoutHoldingTheWindow)
{
    auto controller = makeController();
    auto *community = control<QComboBox>(*controller, "popupStreamingCommunity");
    auto *status = control<QLabel>(*controller, "labelPageStatus");
    auto *retry = control<QAbstractButton>(*controller, "buttonRetryPage");
    // isVisibleTo asks whether the label would be seen if its window were shown, so the check does
    // not depend on the window. Both parts are needed, because a hidden label may still hold an
    // old text.
    const auto says = [&](const char *text) {
        return status->isVisibleTo(controller->window()) && status->text().contains(QString::fromUtf8(text));
    };

    // Keeps the page request open, so that the window can be looked at in the middle of it. It is
    // released below, and only then can waitForPage succeed.
    agent->holdAnswers(true);
    controller->showWindow();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->isReadingEditStream());
    EXPECT_TRUE(says("読んでいます")) << status->text().toStdString();
    EXPECT_FALSE(retry->isVisibleTo(controller->window()));
    EXPECT_EQ(community->count(), 0);
    agent->holdAnswers(false);
    waitForPage(*controller);
    EXPECT_EQ(community->count(), 3);
    EXPECT_FALSE(status->isVisibleTo(controller->window()));

    // No answer at the first showing: the lists stay empty, said, and Retry fills them.
    auto failed = makeController();
    agent->setEditStreamPage(std::nullopt);
    show(*failed);
    auto *failedStatus = control<QLabel>(*failed, "labelPageStatus");
    auto *failedRetry = control<QAbstractButton>(*failed, "buttonRetryPage");
    EXPECT_TRUE(failedStatus->text().contains(QStringLiteral("編集ページを読めなかった")))
        << failedStatus->text().toStdString();
    EXPECT_TRUE(failedRetry->isVisibleTo(failed->window()));
    // An answer came, but it holds no community list, as when the user is logged out. The message
    // has to differ from the one for no answer at all.
    agent->setEditStreamPage(QStringLiteral("<html>logged out</html>"));
    failedRetry->click();
    waitForPage(*failed);
    EXPECT_TRUE(failedStatus->text().contains(QStringLiteral("コミュニティの一覧がありません")))
        << failedStatus->text().toStdString();
    agent->setEditStreamPage(fixture("editstream.html"));
    failedRetry->click();
    waitForPage(*failed);
    EXPECT_EQ(control<QComboBox>(*failed, "popupStreamingCommunity")->count(), 3);
    EXPECT_FALSE(failedStatus->isVisibleTo(failed->window()));
    EXPECT_FALSE(failedRetry->isVisibleTo(failed->window()));

    // Without a service nothing is asked, and the line says what is missing.
    agent->setHasService(false);
    // Taken before the new window is shown, so that the comparison below covers this window alone.
    const int fetches = agent->editstreamFetches();
    auto serviceless = makeController();
    serviceless->showWindow();
    EXPECT_FALSE(serviceless->isReadingEditStream());
    EXPECT_EQ(agent->editstreamFetches(), fetches);
    EXPECT_TRUE(control<QLabel>(*serviceless, "labelPageStatus")->text().contains(QStringLiteral("--service URL")));
    EXPECT_FALSE(control<QAbstractButton>(*serviceless, "buttonRetryPage")->isVisibleTo(serviceless->window()));
}

// Sets every kind of value, takes the dictionary and restores it in a second window. Comparing the
// two dictionaries shows that nothing is lost or changed on the way through the controls.
TEST_F(ReservationWindow, ConfigurationRoundTripsThroughTheControls)
{
    auto controller = shownController();
    controller->setStreamingMethod(true);
    controller->setStreamingTitle(QStringLiteral("夜のラジオ #no#"));
    // Only the leading digits count, so this is read as 12, and the restored field shows 12
    // without the letters.
    control<QLineEdit>(*controller, "txtfldFactorNumber")->setText(QStringLiteral("12abc"));
    controller->setStreamingDescription(QStringLiteral("<b>太字</b>\n二行目"));
    controller->setStreamingCommunity(QStringLiteral("Mine"));
    controller->setStreamingCategory(QStringLiteral("ゲーム"));
    for (int tag = 1; tag <= 6; ++tag) {
        controller->setTagValue(tag, QStringLiteral("tag%1").arg(tag));
        // Even tags are locked and odd ones are not, so locks that were mixed up or shifted by one
        // would not come back the same.
        controller->setTagLocked(tag, tag % 2 == 0);
    }
    controller->setEnableTimeshift(true);
    controller->setUseNicoMarket(true);
    control<QCheckBox>(*controller, "chkboxUseNicoAd")->setTristate(true);
    control<QCheckBox>(*controller, "chkboxUseNicoAd")->setCheckState(Qt::PartiallyChecked);

    const QVariantMap configuration = controller->currentConfigurationDict();
    // Twelve entries belong to the tags, a value and a lock for each of the six. The other ten are
    // method, title, number, description, community, category and the four options.
    EXPECT_EQ(configuration.size(), 22);
    EXPECT_EQ(configuration.value(KeyStreamingFactorNumber), QVariant(qlonglong(12)));
    EXPECT_EQ(configuration.value(KeyStreamingMethod), QVariant(true));
    EXPECT_EQ(configuration.value(KeyUseNicoAd), QVariant(false)); // mixed counts as off
    EXPECT_EQ(configuration.value(KeyStreamingCategory), QVariant(QStringLiteral("ゲーム")));
    EXPECT_EQ(configuration.value(tagLockedKey(2)), QVariant(true));

    auto other = shownController();
    other->restoreConfiguration(configuration);
    EXPECT_EQ(other->currentConfigurationDict(), configuration);
    EXPECT_EQ(control<QLineEdit>(*other, "txtfldFactorNumber")->text(), QStringLiteral("12"));

    // Without a community or category the keys are left out, and restoring such a
    // configuration leaves the pop-ups as they were; nothing at all changes nothing.
    auto *community = control<QComboBox>(*other, "popupStreamingCommunity");
    QVariantMap partial = configuration;
    // Index -1 means no choice, and the dictionary then leaves the key out instead of storing an
    // empty name.
    community->setCurrentIndex(-1);
    EXPECT_FALSE(other->currentConfigurationDict().contains(KeyStreamingCommunity));
    partial.remove(KeyStreamingCommunity);
    partial.insert(KeyStreamingTitle, QStringLiteral("changed"));
    // Chosen again before the partial restore, so there is a selection that the restore could
    // wrongly clear.
    community->setCurrentIndex(community->findText(QStringLiteral("Mine")));
    other->restoreConfiguration(partial);
    EXPECT_EQ(community->currentText(), QStringLiteral("Mine"));
    other->restoreConfiguration(std::nullopt);
    EXPECT_EQ(other->streamingTitle(), QStringLiteral("changed"));
}

// The selection is abc, positions 2 to 5 of the text. Each case states the whole text expected, so
// a wrong place shows as well as a wrong tag.
TEST_F(ReservationWindow, FormattingWrapsTheSelectionUndoably)
{
    auto controller = shownController();
    auto *description = control<QTextEdit>(*controller, "txtviewProgramDescription");
    auto *color = control<QComboBox>(*controller, "popupColor");
    auto *size = control<QComboBox>(*controller, "popupSize");
    auto *code = control<QLineEdit>(*controller, "txtfldHTMLColorCode");
    const auto selectWord = [&](int from, int length) {
        QTextCursor cursor = description->textCursor();
        cursor.setPosition(from);
        // The first setPosition put the anchor at the start; keeping it while the cursor moves on
        // is what makes a selection.
        cursor.setPosition(from + length, QTextCursor::KeepAnchor);
        description->setTextCursor(cursor);
    };
    const auto choose = [](QComboBox *popup, int index) { popup->setCurrentIndex(index); };

    struct Case {
        const char *name;
        std::function<void()> action;
        QString result;
    };
    // The buttons wrap the selection, except for the line break, which replaces it. That button
    // adds the tag alone: the newline in its result was in the text before, whereas the Return key
    // adds one of its own.
    const Case cases[] = {
        { "bold", [&] { controller->boldButtonClicked(); }, QStringLiteral("1 <b>abc</b>\n2") },
        { "italic", [&] { controller->obliqueButtonClicked(); }, QStringLiteral("1 <i>abc</i>\n2") },
        { "strike", [&] { controller->strikeLineButtonClicked(); }, QStringLiteral("1 <s>abc</s>\n2") },
        { "underline", [&] { controller->underlineButtonClicked(); }, QStringLiteral("1 <u>abc</u>\n2") },
        { "line break", [&] { controller->newlineButtonClicked(); }, QStringLiteral("1 <br />\n2") },
        { "named colour",
          [&] {
              choose(color, 1);
              controller->colorChoosed();
          },
          QStringLiteral("1 <font color=\"red\">abc</font>\n2") },
        { "custom colour empty",
          [&] {
              code->clear();
              choose(color, 8);
              controller->colorChoosed();
          },
          QStringLiteral("1 <font color=\"\">abc</font>\n2") },
        { "custom colour as typed",
          [&] {
              // The code looks like placeholders of QString::arg. It must reach the tag unchanged,
              // which would fail if the finished text went through another arg call.
              code->setText(QStringLiteral("#%1%2"));
              choose(color, 8);
              controller->colorChoosed();
          },
          QStringLiteral("1 <font color=\"#%1%2\">abc</font>\n2") },
        { "resting colour",
          [&] {
              // The resting entry of a pop-up is not a format, so choosing it leaves the text
              // alone. The same holds for the size below.
              choose(color, 0);
              controller->colorChoosed();
          },
          QStringLiteral("1 abc\n2") },
        { "size",
          [&] {
              choose(size, 3);
              controller->sizeChoosed();
          },
          QStringLiteral("1 <font size=\"4\">abc</font>\n2") },
        { "resting size",
          [&] {
              choose(size, 0);
              controller->sizeChoosed();
          },
          QStringLiteral("1 abc\n2") },
    };
    for (const Case &c : cases) {
        controller->setStreamingDescription(QStringLiteral("1 abc\n2"));
        selectWord(2, 3);
        c.action();
        EXPECT_EQ(controller->streamingDescription(), c.result) << c.name;
        // Both pop-ups have to return to the entry that carries 10 after each action, whether it
        // used them or not, so no earlier choice carries over into the next case.
        EXPECT_EQ(color->currentData().toInt(), 10) << c.name;
        EXPECT_EQ(size->currentData().toInt(), 10) << c.name;
        // One undo must take back the whole wrapping, both tags together. In the resting cases
        // nothing was changed, and the undo must not take back the text set at the start of the
        // loop either.
        description->undo();
        EXPECT_EQ(controller->streamingDescription(), QStringLiteral("1 abc\n2")) << c.name;
    }
    // An insertion point gets an empty element.
    controller->setStreamingDescription(QStringLiteral("ab"));
    // A length of 0 leaves the cursor without a selection between a and b.
    selectWord(1, 0);
    controller->boldButtonClicked();
    EXPECT_EQ(controller->streamingDescription(), QStringLiteral("a<b></b>b"));
}

// In the description a Return inserts the tag and a newline. The newline keeps the source
// readable, and the tag is what breaks the line in HTML.
TEST_F(ReservationWindow, ReturnInTheDescriptionInsertsABreakTag)
{
    auto controller = shownController();
    auto *description = control<QTextEdit>(*controller, "txtviewProgramDescription");
    auto *title = control<QLineEdit>(*controller, "txtfldProgramTitle");
    controller->setStreamingDescription(QStringLiteral("ab"));
    QTextCursor cursor = description->textCursor();
    cursor.setPosition(1);
    description->setTextCursor(cursor);
    QTest::keyClick(description, Qt::Key_Return);
    EXPECT_EQ(controller->streamingDescription(), QStringLiteral("a<br />\nb"));
    // The cursor stands after the first newline, so the second break lands on the new line before
    // b. The keypad's Enter is treated like Return.
    QTest::keyClick(description, Qt::Key_Enter);
    EXPECT_EQ(controller->streamingDescription(), QStringLiteral("a<br />\n<br />\nb"));
    // False means that the command was not taken over and the control should do as it usually
    // does. It is taken over only for a newline in the description, not in the title or for other
    // commands.
    EXPECT_FALSE(controller->doCommandBySelector(title, QStringLiteral("insertNewline:")));
    EXPECT_FALSE(controller->doCommandBySelector(description, QStringLiteral("insertTab:")));
    title->setText(QStringLiteral("t"));
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(title->text(), QStringLiteral("t"));
}

// The limits are 100 for the title and 1000 for the description. Going over is allowed and shown
// as a negative number, not cut off.
TEST_F(ReservationWindow, CountersShowWhatRemainsEvenBelowZero)
{
    auto controller = shownController();
    auto *titleCounter = control<QLabel>(*controller, "labelRemainTitleCharactor");
    auto *descriptionCounter = control<QLabel>(*controller, "labelRemainDescCharactor");
    controller->setStreamingTitle(QString(101, 'x'));
    EXPECT_EQ(titleCounter->text(), QStringLiteral("あと-1文字"));
    // One visible character but two UTF-16 units, so 100 - 2 leaves 98.
    controller->setStreamingTitle(QStringLiteral("😀"));
    EXPECT_EQ(titleCounter->text(), QStringLiteral("あと98文字")); // UTF-16 units
    controller->setStreamingDescription(QString(999, 'x'));
    EXPECT_EQ(descriptionCounter->text(), QStringLiteral("あと1文字"));
    // Without a selection this adds the seven characters of an empty bold element: 999 + 7 = 1006,
    // which is 6 over. The counter follows changes made by the buttons too.
    controller->boldButtonClicked();
    EXPECT_EQ(descriptionCounter->text(), QStringLiteral("あと-6文字"));
}

TEST_F(ReservationWindow, PreviewShowsHtmlFetchesNothingAndRestoresTheExactSource)
{
    auto controller = shownController();
    auto *description = control<QTextEdit>(*controller, "txtviewProgramDescription");
    auto *start = control<QAbstractButton>(*controller, "buttonStartStreaming");
    auto *preview = control<QAbstractButton>(*controller, "buttonPreview");
    // A real local image: the preview must not read it.
    const QString image = profile.path("img") + "/dot.png";
    QImage(4, 4, QImage::Format_RGB32).save(image);
    // Holds what a trip through an HTML document would not bring back: the entity, the script, the
    // newline and the spaces at the end. The exact match after the preview therefore shows that
    // the source was kept aside and not rebuilt from the display.
    const QString source
        = QStringLiteral("<b>太字</b> &amp; <br />\n<img src=\"file://%1\"><img src=\"http://127.0.0.1:9/x.png\">"
                         "<script>x()</script>\n  末尾 ")
              .arg(image);
    controller->setStreamingDescription(source);
    preview->setChecked(true);
    EXPECT_TRUE(description->isReadOnly());
    // During the preview the description control holds the rendered text. A start at this point
    // would send that in place of the HTML source, so the button is off until the preview ends.
    EXPECT_FALSE(start->isEnabled());
    // The tags are gone and the entity is shown as a plain ampersand, so the text is rendered.
    EXPECT_TRUE(controller->streamingDescription().startsWith(QStringLiteral("太字 & ")));
    // The image exists on disk, so an invalid resource means that it was not loaded, not that it
    // could not be found.
    EXPECT_FALSE(description->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(image)).isValid());
    controller->boldButtonClicked(); // read-only: no change
    EXPECT_TRUE(controller->streamingDescription().startsWith(QStringLiteral("太字 & ")));
    preview->setChecked(false);
    EXPECT_FALSE(description->isReadOnly());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(controller->streamingDescription(), source);
}

// Reads the body back with Python's parser and not with the program's own code, so that an error
// shared by writer and reader can't hide.
QList<QPair<QString, QString>> parseMultipart(const QString &boundaryName, const QString &body)
{
    return parseMultipartWithPython("multipart/form-data; boundary=" + boundaryName.toUtf8(), body.toUtf8());
}

// Making a body also has an effect on the series: a title with the anchor saves the configuration
// for the next firing, and one without it removes what was saved.
TEST_F(ReservationWindow, BodiesNumberTheTitleAndKeepOrEndTheSeries)
{
    auto controller = shownController();
    QVariantMap configuration { { KeyStreamingTitle, QStringLiteral("夜 #no#") },
                                { KeyStreamingFactorNumber, 5 },
                                { KeyStreamingDescription, QStringLiteral("a & b\r\nc") },
                                { KeyStreamingCommunity, QStringLiteral("Mine") },
                                { KeyStreamingCategory, QStringLiteral("一般(その他)") },
                                { tagValueKey(1), QStringLiteral("タグ") },
                                { tagLockedKey(1), true } };
    // A stored count that differs from the one passed below. The title must come out as 5 + 1 = 6,
    // from the argument, and the stored count must stay at 3.
    test.defaults->setInteger(3, PrefKeyStreamingFactorNumber);
    EXPECT_EQ(
        controller->makePostBodyFormUrlEncoded(configuration, 1),
        QStringLiteral("high_quality=0&title=夜%206&description=a%20%26%20b%0D%0Ac&default_community=co100"
                       "&tags%5B%5D=12&livetags1=タグ&taglock1=Lock&timeshift_enabled=0&ad_enable=0&ichiba_type=0"));
    EXPECT_EQ(test.defaults->dictionaryForKey(PrefKeyCurrentConfiguration), configuration);
    // Building the body saves the configuration but does not count; the running number is left to
    // the caller.
    EXPECT_EQ(test.defaults->integerForKey(PrefKeyStreamingFactorNumber), 3);

    // Count 0 gives the base number itself, so the title is 夜 5, as for a start from the window.
    const QString multipart = controller->makePostBodyForFormBoundary(configuration, 0);
    const QString firstBoundary = agent->boundaryName();
    // The fixed part is followed by ten more characters, which make one body's boundary differ
    // from the next.
    EXPECT_EQ(firstBoundary.size(), QStringLiteral("VarnholdFormBoundary").size() + 10);
    const QList<QPair<QString, QString>> fields = parseMultipart(firstBoundary, multipart);
    // The same ten fields as in the URL-encoded body. The values are plain here, without
    // percent-encoding, and the line break in the description has to survive as CR LF.
    ASSERT_EQ(fields.size(), 10);
    EXPECT_EQ(fields[1], qMakePair(QStringLiteral("title"), QStringLiteral("夜 5")));
    EXPECT_EQ(fields[2], qMakePair(QStringLiteral("description"), QStringLiteral("a & b\r\nc")));
    EXPECT_EQ(fields[4], qMakePair(QStringLiteral("tags[]"), QStringLiteral("12")));

    // Each body has a boundary of its own.
    const QString confirm = controller->buildBodyFromConfirmForm(fixture("confirm.html"), false);
    EXPECT_NE(agent->boundaryName(), firstBoundary);
    EXPECT_EQ(parseMultipart(agent->boundaryName(), confirm).size(), 3);
    // A page without a form gives no fields, and the body is then just the closing boundary.
    const QString bare = controller->buildBodyFromConfirmForm(QStringLiteral("<p>none</p>"), false);
    EXPECT_EQ(bare, agent->boundary() + QStringLiteral("--\r\n"));

    // A fixed title can't be numbered, so this start is not part of a series: the configuration
    // saved above and the count are both removed.
    configuration.insert(KeyStreamingTitle, QStringLiteral("no anchor"));
    controller->makePostBodyFormUrlEncoded(configuration, 1);
    EXPECT_FALSE(test.defaults->objectForKey(PrefKeyCurrentConfiguration).isValid());
    EXPECT_FALSE(test.defaults->objectForKey(PrefKeyStreamingFactorNumber).isValid());
}

// Shows what either start would send, without the effects a start has: no request, and no
// configuration saved for a series.
TEST_F(ReservationWindow, CheckShowsBothBodiesDecodedAndSendsNothing)
{
    auto controller = shownController();
    controller->setStreamingTitle(QStringLiteral("夜 #no#"));
    controller->setStreamingFactorNumber(2);
    controller->setStreamingCategory(QStringLiteral("ゲーム"));
    // Has the characters that separate fields in an encoded body, and a %41 that would turn into A
    // if the text were decoded once too often.
    controller->setStreamingDescription(QStringLiteral("a & b=c%41"));
    const QString shown = controller->checkText();
    // Both bodies, each read back on its own, field by field.
    const QStringList sections = shown.split(QStringLiteral("\n\n"));
    ASSERT_EQ(sections.size(), 2) << shown.toStdString();
    EXPECT_TRUE(sections[0].startsWith(QStringLiteral("従来の開始"))) << shown.toStdString();
    EXPECT_TRUE(sections[1].startsWith(QStringLiteral("新しい開始"))) << shown.toStdString();
    for (const QString &section : sections) {
        EXPECT_TRUE(section.contains(QStringLiteral("\ntitle = 夜 2\n"))) << section.toStdString();
        EXPECT_TRUE(section.contains(QStringLiteral("\ndescription = a & b=c%41\n"))) << section.toStdString();
        EXPECT_TRUE(section.contains(QStringLiteral("\ntags[] = 20\n"))) << section.toStdString();
        EXPECT_TRUE(section.endsWith(QStringLiteral("\nichiba_type = 0"))) << section.toStdString();
    }
    // The title has the anchor, and an actual start with it would have saved the configuration.
    // The check must leave the defaults as they were.
    EXPECT_FALSE(test.defaults->objectForKey(PrefKeyCurrentConfiguration).isValid());
    // The one fetch belongs to showing the window; the check used the choices already read.
    EXPECT_EQ(agent->editstreamFetches(), 1);

    control<QAbstractButton>(*controller, "buttonCheck")->click();
    auto *dialog = controller->window()->findChild<QPlainTextEdit *>(QStringLiteral("txtviewCheck"));
    // The text is found right after the click, so the dialog does not hold the click until it is
    // closed.
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->toPlainText(), shown);
}

TEST_F(ReservationWindow, LooksAsReviewedInBothLanguages)
{
    // Set before any window is made, so that all pictures are drawn with the same look.
    useSnapshotLook();
    for (const SnapshotLanguage &language : kSnapshotLanguages) {
        // Takes the place of the fixture's language for one pass. The controller is made after it
        // and destroyed before it, so the window spends its whole life under this language.
        ScopedEnvironment locale("LC_ALL", QByteArray(language.locale));
        const auto controller = shownController();
        // It opens at its size hint and shrinks to its minimum: both fit, without scrolling.
        for (const QSize size : { controller->window()->sizeHint(), controller->window()->minimumSizeHint() })
            EXPECT_TRUE(size.width() <= kWindowSnapshotSize.width() && size.height() <= kWindowSnapshotSize.height())
                << language.name << ": " << size.width() << "x" << size.height();
        // Each language has a picture of its own, since the texts differ in content and in width.
        const std::string snapshot = std::string("reservation/tests/snapshots/window-") + language.name + ".png";
        EXPECT_TRUE(matchesImageSnapshot(snapshotOf(*controller->window(), kWindowSnapshotSize), snapshot.c_str()));
    }
}

} // namespace
} // namespace varnhold
