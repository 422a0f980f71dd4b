// The comment log through the real bundle, read back from the file it writes.

#include "Scrollcast.h"
#include "LogFile.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "RecordingVector.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/ui/MenuItem.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QTranslator>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace vt = varnhold::testkit;
using varnhold::MenuItem;
using vt::CommentBuilder;

namespace {

// Drives the plugin as the viewer would, with a connection start followed by comments, and reads
// comment.xml back after the writes. The fixture points the folder setting at a fresh folder
// before it loads the plugin; a test then calls start(), log() and logged() or loggedNumbers(), in
// that order. The folder is taken at the start of a connection, while the limit on comments is
// taken again for each comment. Failures are provoked through a process-wide write hook or through
// real file permissions, and are observed as messages in the test services' problem list.
const QString kPathKey = QStringLiteral("ScrollcastScrollcastPath");
const QString kMaxKey = QStringLiteral("ScrollcastMaxComments");

// A missing file and an empty one both give empty bytes, so the tests compare against known
// content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the string from single code units, so that NUL, noncharacters and unpaired surrogates get
// in unchanged; a string literal cannot hold a lone surrogate.
QString utf16(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

// Gives each test its own profile, services and plugin. The default arguments stand for the
// broadcaster's own connection; a test about listeners passes false to both start() and log().
class ScrollcastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_profile.path(QStringLiteral("overlay"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_services.defaults->setString(m_folder, kPathKey);
        m_plugin = vt::loadBuiltPlugin(QStringLiteral("Scrollcast"), m_services.services());
        ASSERT_TRUE(m_plugin.instance);
    }
    // The hook belongs to the process, not to the fixture. Cleared here, it cannot make the next
    // test's writes fail, even when an assertion ends a test early.
    void TearDown() override { varnhold::testing_seams::setAtomicWriteFailureHook({}); }

    varnhold::VarnholdPluginProtocol &plugin() { return *m_plugin.instance; }
    void start(bool owner = true) { plugin().startConnection(m_vector, vt::makeStatus(), owner); }
    void log(const CommentBuilder &comment, bool owner = true)
    {
        plugin().processCommentWithClass(m_vector, comment.build(), owner);
    }
    QString logPath() const { return m_folder + QStringLiteral("/comment.xml"); }

    // The logged comments; fails the test when the file is missing or malformed.
    std::vector<vt::LoggedComment> logged()
    {
        const auto log = vt::readLogFile(logPath());
        // ASSERT macros work only in functions returning void, so the failure is recorded by hand
        // and an empty list returned. The calling test goes on and its own comparison may fail as
        // well.
        if (!log) {
            ADD_FAILURE() << "no comment.xml";
            return {};
        }
        EXPECT_EQ(log->error.toStdString(), "");
        return log->comments;
    }
    // The numbers stay strings in file order, so a comparison checks order and duplicates along
    // with presence.
    std::vector<QString> loggedNumbers()
    {
        std::vector<QString> numbers;
        for (const auto &comment : logged())
            numbers.push_back(comment.attributes.value(QStringLiteral("no")));
        return numbers;
    }
    // Found by action, since the title changes with the language. A null menu gives a null item,
    // which the caller can assert.
    std::shared_ptr<MenuItem> folderItem(const std::shared_ptr<MenuItem> &top)
    {
        return top ? top->findItemWithAction(QStringLiteral("chooseScrollcastFolder")) : nullptr;
    }

    // Declared first and so destroyed last: the folder is still there while the plugin and the
    // services go away.
    vt::TemporaryProfile m_profile;
    vt::TestServices m_services;
    std::shared_ptr<vt::RecordingVector> m_vector = std::make_shared<vt::RecordingVector>();
    varnhold::LoadedPlugin m_plugin;
    QString m_folder;
};

TEST_F(ScrollcastTest, DescribesItselfWithItsPaneAndWithoutDefaultFolder)
{
    EXPECT_EQ(m_plugin.pluginName, QStringLiteral("Scrollcast"));
    EXPECT_FALSE(plugin().humanReadablePluginName().isEmpty());
    // This is 0.1 as a float, widened to double. The comparison is exact, so a plain 0.1 would
    // fail.
    EXPECT_EQ(plugin().pluginVersion(), 0.10000000149011612);
    ASSERT_NE(plugin().pluginPreferenceClassName(), nullptr);
    EXPECT_EQ(plugin().nibName(), QStringLiteral("ScrollcastPreferencesView"));
    const auto defaults = plugin().defaultsDictionary(m_plugin.bundle);
    ASSERT_TRUE(defaults.has_value());
    // Registered, so that a script setting it is not warned about, but empty: no folder until one is chosen.
    EXPECT_EQ(defaults->value(kPathKey), QVariant(QString()));
    EXPECT_EQ(defaults->value(kMaxKey), QVariant(qlonglong(1000)));
}

TEST_F(ScrollcastTest, StringsTablesTranslateEveryKeyInBothLanguages)
{
    const QString resources = m_plugin.bundle->resourcePath();
    for (const char *language : { "ja", "en" }) {
        QTranslator translator;
        // The file is chosen by name, such as Scrollcast_ja, and not by the current locale, so
        // both tables are checked in one run.
        ASSERT_TRUE(translator.load(QStringLiteral("Scrollcast_") + QLatin1String(language), resources)) << language;
        for (const char *key : { "ScrollcastManuTitle", "ChooseFolderMenuTitle", "ChooseFolderPanelTitle",
                                 "WriteFailedWarning", "WriteRecoveredWarning", "RelativeFolderWarning" })
            EXPECT_FALSE(translator.translate("Scrollcast", key).isEmpty()) << language << " " << key;
    }
}

TEST_F(ScrollcastTest, BuildsANewMenuItemOnEveryCallWithTheFolderChooser)
{
    const auto first = plugin().pluginMenuItem();
    const auto second = plugin().pluginMenuItem();
    ASSERT_TRUE(first && second);
    // Compares the pointers: two calls must not hand out the same item, or two menus would share
    // it.
    EXPECT_NE(first, second);
    for (const auto &item : { first, second }) {
        // A title equal to its key would mean that the lookup found no translation.
        EXPECT_NE(item->title(), QStringLiteral("ScrollcastManuTitle"));
        // The top item does nothing itself; it only carries the submenu with the chooser.
        EXPECT_TRUE(item->action().isEmpty());
        ASSERT_TRUE(item->submenu());
        EXPECT_EQ(item->submenu()->title(), item->title());
        ASSERT_EQ(item->submenu()->items().size(), 1u);
        const auto &chooser = item->submenu()->items().front();
        EXPECT_EQ(chooser->action(), QStringLiteral("chooseScrollcastFolder"));
        EXPECT_NE(chooser->title(), QStringLiteral("ChooseFolderMenuTitle"));
        EXPECT_TRUE(chooser->keyEquivalent().isEmpty());
    }
}

TEST_F(ScrollcastTest, FolderChooserStoresTheChosenFolderAndCancelKeepsIt)
{
    const auto item = folderItem(plugin().pluginMenuItem());
    ASSERT_TRUE(item);

    // A folder that need not exist: choosing only stores the path. Its Japanese name shows that
    // the path is stored unchanged.
    m_services.folderChooser->setAnswer(QStringLiteral("/srv/オーバーレイ"));
    EXPECT_TRUE(item->perform());
    EXPECT_EQ(m_services.defaults->stringForKey(kPathKey), QStringLiteral("/srv/オーバーレイ"));
    ASSERT_EQ(m_services.folderChooser->titles().size(), 1);
    const QString title = m_services.folderChooser->titles().front();
    EXPECT_FALSE(title.isEmpty());
    EXPECT_NE(title, QStringLiteral("ChooseFolderPanelTitle"));

    // An answer without a value stands for a cancelled dialog. perform() still returns true, as
    // the action was carried out, but the stored folder stays.
    m_services.folderChooser->setAnswer(std::nullopt);
    EXPECT_TRUE(item->perform());
    EXPECT_EQ(m_services.defaults->stringForKey(kPathKey), QStringLiteral("/srv/オーバーレイ"));
}

TEST_F(ScrollcastTest, ListenerConnectionLogsNothingAndLeavesTheFileUntouched)
{
    // An existing file is needed here: with none, a plugin that emptied or replaced the old log
    // would go unnoticed.
    QFile previous(logPath());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("earlier log");
    previous.close();

    start(false);
    log(CommentBuilder().no(1).text(QStringLiteral("こんにちは")), false);
    // A broadcaster's comment changes nothing, because the connection decides and not who wrote
    // the comment.
    log(CommentBuilder().no(2).premium(3).owner(), false);
    EXPECT_EQ(fileBytes(logPath()), QByteArray("earlier log"));
}

TEST_F(ScrollcastTest, LogsEveryClassButCruiseAndNegativePremiums)
{
    start();
    // Pairs of premium value and whether it is logged. Of these, 2 and the negative values are
    // left out; a value with no special meaning, such as 42, is logged.
    const std::vector<std::pair<qint64, bool>> cases
        = { { -1, false }, { 0, true }, { 1, true },   { 2, false }, { 3, true },
            { 6, true },   { 7, true }, { -7, false }, { 42, true } };
    std::vector<QString> expected;
    // Counts on for skipped comments too, so a number in the file tells which case it came from.
    // The nine cases leave 2, 3, 5, 6, 7 and 9.
    quint64 no = 1;
    for (const auto &[premium, isLogged] : cases) {
        log(CommentBuilder().no(no).premium(premium));
        if (isLogged)
            expected.push_back(QString::number(no));
        ++no;
    }
    EXPECT_EQ(loggedNumbers(), expected);
}

TEST_F(ScrollcastTest, WritesTheFiveAttributesOnEveryComment)
{
    struct Case {
        const char *what;
        CommentBuilder comment;
        QString handle;
        QString owner;
    };
    // Bit 1 of the acquaintance decides whether the handle is used: 1 and 1 | 8 have it, 4 has
    // not. Without it, the name is made from the number of the user's first comment, so 12 gives
    // "12コメさん" even though a handle is set. In a handle, a CR LF pair becomes one space, and a
    // tab, a lone CR or a lone LF one space each.
    const std::vector<Case> cases = {
        { "known handle", CommentBuilder().no(5).handlename(QStringLiteral("ずら")).acquaintance(1),
          QStringLiteral("ずら"), QStringLiteral("0") },
        { "known handle of a newcomer", CommentBuilder().no(6).handlename(QStringLiteral("新人")).acquaintance(1 | 8),
          QStringLiteral("新人"), QStringLiteral("0") },
        { "unknown handle", CommentBuilder().no(30).userFirstComment(12).handlename(QStringLiteral("unused")),
          QStringLiteral("12コメさん"), QStringLiteral("0") },
        { "newcomer without handle", CommentBuilder().no(31).userFirstComment(31).acquaintance(4),
          QStringLiteral("31コメさん"), QStringLiteral("0") },
        { "broadcaster", CommentBuilder().no(32).premium(3).owner().userFirstComment(2), QStringLiteral("2コメさん"),
          QStringLiteral("1") },
        { "handle needing escapes", CommentBuilder().no(33).acquaintance(1).handlename(QStringLiteral("<\"a\" & 'b'>")),
          QStringLiteral("<\"a\" & 'b'>"), QStringLiteral("0") },
        // Overlay readers draw the handle on one line over the comment.
        { "handle with line breaks and tabs",
          CommentBuilder().no(34).acquaintance(1).handlename(QStringLiteral("a\tb\nc\r\nd\re\n")),
          QStringLiteral("a b c d e "), QStringLiteral("0") },
    };
    start();
    for (const auto &c : cases)
        log(c.comment);
    const auto comments = logged();
    // Checked before the loop, which pairs cases and comments by index.
    ASSERT_EQ(comments.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto &attributes = comments[i].attributes;
        SCOPED_TRACE(cases[i].what);
        // Exactly five: an additional attribute fails the test just as a missing one does.
        EXPECT_EQ(attributes.size(), 5);
        EXPECT_EQ(attributes.value(QStringLiteral("no")), QString::number(cases[i].comment.build()->no()));
        EXPECT_EQ(attributes.value(QStringLiteral("handle")), cases[i].handle);
        EXPECT_EQ(attributes.value(QStringLiteral("owner")), cases[i].owner);
        EXPECT_EQ(attributes.value(QStringLiteral("service")), QStringLiteral("nicolive"));
        // No case sets a date, so this is the builder's default, a whole second and therefore
        // without a decimal point.
        EXPECT_EQ(attributes.value(QStringLiteral("time")), QStringLiteral("1767225600"));
    }
}

TEST_F(ScrollcastTest, TimeIsSecondsSince1970WithUpToSixteenSignificantDigits)
{
    // Milliseconds in, seconds out. Ten digits before the point leave six for the fraction, enough
    // for milliseconds, while zeros at the end are dropped: 1767225600500 gives 1767225600.5.
    // Times before 1970 keep their sign, so -1500 gives -1.5.
    const std::vector<std::pair<qint64, QString>> cases = {
        { 1767225600000, QStringLiteral("1767225600") },
        { 1767225600500, QStringLiteral("1767225600.5") },
        { 1767225600123, QStringLiteral("1767225600.123") }, // %.17g would show 1767225600.1229999
        { 1767225601999, QStringLiteral("1767225601.999") },
        { 0, QStringLiteral("0") },
        { -1500, QStringLiteral("-1.5") },
    };
    start();
    // The comments carry no numbers of their own here; they are matched by order.
    for (const auto &[msecs, expected] : cases)
        log(CommentBuilder().date(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc())));
    const auto comments = logged();
    ASSERT_EQ(comments.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(comments[i].attributes.value(QStringLiteral("time")), cases[i].second) << cases[i].first;
}

TEST_F(ScrollcastTest, CommentTextReadsBackUnchanged)
{
    // Each text has something XML could change on the way. "&amp;" has to be escaped again or it
    // would come back as "&", and "]]>" may not stand unescaped in text. A parser turns a raw CR
    // or CR LF into LF, so carriage returns survive only as character references. Spaces at the
    // ends, and a text of one space, must not be trimmed.
    const std::vector<QString> texts = {
        QStringLiteral("<b>太字</b> & &amp; ]]> \"quoted\" 'single'"),
        QStringLiteral("一行目\n二行目\n\n四行目\n"),
        QStringLiteral("windows\r\nline\rends"),
        QStringLiteral("  leading and trailing  "),
        QStringLiteral("\ttabbed\t"),
        QStringLiteral("絵文字 😀 and U+FFFD \uFFFD and U+00A0 \u00A0"),
        QStringLiteral(" "),
    };
    start();
    for (const QString &text : texts)
        log(CommentBuilder().text(text));
    const auto comments = logged();
    ASSERT_EQ(comments.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(comments[i].text, texts[i]) << i;
    EXPECT_EQ(vt::xmllintComplaint(logPath()), QString());
}

TEST_F(ScrollcastTest, PrettyPrintsWithoutTouchingTheText)
{
    start();
    log(CommentBuilder().no(1).text(QStringLiteral("a\nb")));
    log(CommentBuilder().no(2).text(QStringLiteral("c")));
    // The line break inside the first comment splits too. The seven parts are the declaration, the
    // opening tag, two for comment 1, one for comment 2, the closing tag and the empty rest.
    const QList<QByteArray> lines = fileBytes(logPath()).split('\n');
    ASSERT_EQ(lines.size(), 7); // the last is empty: the file ends with a line end
    EXPECT_TRUE(lines[0].startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(lines[1], "<log>");
    EXPECT_TRUE(lines[2].startsWith("    <comment no=\"1\" ")) << lines[2].constData();
    // Nothing may stand between the tag and the text: indentation added there would become part of
    // the comment.
    EXPECT_TRUE(lines[2].endsWith(">a"));
    EXPECT_EQ(lines[3], "b</comment>");
    EXPECT_TRUE(lines[4].startsWith("    <comment no=\"2\" "));
    EXPECT_TRUE(lines[4].endsWith(">c</comment>"));
    EXPECT_EQ(lines[5], "</log>");
    EXPECT_EQ(lines[6], "");
}

TEST_F(ScrollcastTest, ControlsAreLeftOutAndAnEmptyTextBecomesASpace)
{
    struct Case {
        QString raw;
        QString text; // as read back from the element
        QString handle; // as read back from the attribute, with "ok" appended to the raw handle
    };
    // XML 1.0 has no way to write most C0 controls, U+FFFE, U+FFFF or lone surrogates, not even as
    // references, so one of them would spoil the whole file. Valid pairs and private-use
    // characters stay. In the last case the text keeps tab, LF and CR, while the handle gets three
    // spaces, because LF followed by CR is not a CR LF pair.
    const std::vector<Case> cases = {
        { utf16({ u'a', 0x01, u'b' }), QStringLiteral("ab"), QStringLiteral("abok") },
        { utf16({ 0x00, u'x' }), QStringLiteral("x"), QStringLiteral("xok") },
        { utf16({ 0x0B, 0x0C, 0x0E, 0x1F, 0x08 }), QStringLiteral(" "), QStringLiteral("ok") },
        { utf16({ u'x', 0xFFFE, u'y', 0xFFFF }), QStringLiteral("xy"), QStringLiteral("xyok") },
        { utf16({ 0xD800, u'z' }), QStringLiteral("z"), QStringLiteral("zok") }, // unpaired high surrogate
        { utf16({ u'z', 0xDC00 }), QStringLiteral("z"), QStringLiteral("zok") }, // unpaired low surrogate
        { utf16({ 0xDC00, 0xD800 }), QStringLiteral(" "), QStringLiteral("ok") }, // reversed pair
        // DEL and the C1 controls go like the C0 ones; U+00A0 is the first to stay.
        { utf16({ u'a', 0x7F, 0x80, 0x85, 0x9F, 0xA0, u'b' }), utf16({ u'a', 0xA0, u'b' }),
          utf16({ u'a', 0xA0, u'b', u'o', u'k' }) },
        { utf16({ 0x7F, 0x9B }), QStringLiteral(" "), QStringLiteral("ok") },
        { QString(), QStringLiteral(" "), QStringLiteral("ok") },
        { utf16({ 0xD83D, 0xDE00, 0xE000, u'\t', u'\n', u'\r' }),
          utf16({ 0xD83D, 0xDE00, 0xE000, u'\t', u'\n', u'\r' }),
          utf16({ 0xD83D, 0xDE00, 0xE000, u' ', u' ', u' ', u'o', u'k' }) },
    };
    start();
    quint64 no = 1;
    // The acquaintance bit is needed for the handle to be used at all. The appended "ok" keeps the
    // handle from being empty when everything else is removed, so the cases test the removal
    // alone.
    for (const auto &c : cases)
        log(CommentBuilder().no(no++).text(c.raw).acquaintance(1).handlename(c.raw + QStringLiteral("ok")));
    // Checked on the file with all cases in it, since a single forbidden character makes the
    // document malformed.
    EXPECT_EQ(vt::xmllintComplaint(logPath()), QString());
    const auto comments = logged();
    ASSERT_EQ(comments.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(comments[i].text, cases[i].text) << i;
        EXPECT_EQ(comments[i].attributes.value(QStringLiteral("handle")), cases[i].handle) << i;
    }
}

TEST_F(ScrollcastTest, EachConnectionStartBeginsANewLog)
{
    start();
    log(CommentBuilder().no(1));
    log(CommentBuilder().no(2));
    // Starting writes nothing by itself: the earlier program's log stays readable until the first
    // comment of the new connection replaces it.
    start();
    EXPECT_EQ(loggedNumbers(), (std::vector<QString> { QStringLiteral("1"), QStringLiteral("2") }));
    log(CommentBuilder().no(1).text(QStringLiteral("second program")));
    const auto comments = logged();
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].text, QStringLiteral("second program"));
}

TEST_F(ScrollcastTest, CommentsBeforeTheFirstConnectionStartAreNotLogged)
{
    log(CommentBuilder().no(1));
    EXPECT_FALSE(QFile::exists(logPath()));
    start();
    // Comment 1 must not turn up now: it was dropped, not held back for the next start.
    log(CommentBuilder().no(2));
    EXPECT_EQ(loggedNumbers(), std::vector<QString> { QStringLiteral("2") });
}

TEST_F(ScrollcastTest, FolderIsTakenAtConnectionStart)
{
    // Without a stored value the registered default counts, which is empty and means no folder.
    m_services.defaults->removeObjectForKey(kPathKey);
    start();
    log(CommentBuilder().no(1));
    EXPECT_TRUE(QDir(m_folder).isEmpty());

    // Chosen mid-connection: still nothing until the next start.
    m_services.folderChooser->setAnswer(m_folder);
    // Performing the item stores the chosen folder in the defaults, just as the menu would.
    ASSERT_TRUE(folderItem(plugin().pluginMenuItem())->perform());
    log(CommentBuilder().no(2));
    EXPECT_TRUE(QDir(m_folder).isEmpty());

    // Only comment 3 is in the file afterwards; 1 and 2 were not collected while there was no
    // folder.
    start();
    log(CommentBuilder().no(3));
    EXPECT_EQ(loggedNumbers(), std::vector<QString> { QStringLiteral("3") });

    // Moving the folder mid-connection keeps writing where the connection started.
    const QString elsewhere = m_profile.path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    m_services.defaults->setString(elsewhere, kPathKey);
    // Comment 4 joins 3 in the old folder although the setting already names the new one, so a log
    // is never split between two folders.
    log(CommentBuilder().no(4));
    EXPECT_EQ(loggedNumbers(), (std::vector<QString> { QStringLiteral("3"), QStringLiteral("4") }));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(ScrollcastTest, FailedWritesKeepTheOldFileAndAreSaidOncePerRun)
{
    start();
    log(CommentBuilder().no(1));
    // Compared after the failed write to show that the old log is neither emptied nor half
    // overwritten.
    const QByteArray before = fileBytes(logPath());

    int attempts = 0;
    QStringList paths;
    // Called for each attempt; returning true makes that attempt fail. It holds references to the
    // locals above, so it must not be called once they are gone.
    varnhold::testing_seams::setAtomicWriteFailureHook([&](const QString &path) {
        ++attempts;
        paths.append(path);
        return true;
    });
    log(CommentBuilder().no(2));
    // One comment uses up all attempts before the write is given up.
    EXPECT_EQ(attempts, varnhold::Scrollcast::kWriteAttempts);
    EXPECT_EQ(paths.value(0), logPath());
    EXPECT_EQ(fileBytes(logPath()), before);
    // These two fail as well, yet only the first failure of the run is reported.
    log(CommentBuilder().no(3));
    log(CommentBuilder().no(4));
    QStringList said = m_services.problems->messages();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(logPath())) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("simulated failure"))) << said[0].toStdString();

    varnhold::testing_seams::setAtomicWriteFailureHook({});
    // The first success writes the comments that failed before along with it, because they stay in
    // memory. It also brings the second message, which differs from the first; comment 6 adds
    // none.
    log(CommentBuilder().no(5));
    log(CommentBuilder().no(6));
    EXPECT_EQ(loggedNumbers(),
              (std::vector<QString> { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                      QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6") }));
    said = m_services.problems->messages();
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said[1].contains(logPath()));
    EXPECT_NE(said[1], said[0]);

    // A new run of failures is said again.
    varnhold::testing_seams::setAtomicWriteFailureHook([](const QString &) { return true; });
    log(CommentBuilder().no(7));
    log(CommentBuilder().no(8));
    // Two messages from before and one for comment 7. Comment 8 belongs to the same run and adds
    // nothing.
    EXPECT_EQ(m_services.problems->messages().size(), 3);
}

TEST_F(ScrollcastTest, WriteSucceedsOnTheLastAttempt)
{
    // With a single attempt the hook below would never fail, and the test would show nothing about
    // retrying.
    static_assert(varnhold::Scrollcast::kWriteAttempts > 1);
    int attempts = 0;
    // Fails while the count is below the limit. With three attempts, for example, 1 and 2 fail and
    // the third goes through.
    varnhold::testing_seams::setAtomicWriteFailureHook(
        [&](const QString &) { return ++attempts < varnhold::Scrollcast::kWriteAttempts; });
    start();
    log(CommentBuilder().no(1));
    EXPECT_EQ(attempts, varnhold::Scrollcast::kWriteAttempts);
    EXPECT_EQ(loggedNumbers(), std::vector<QString> { QStringLiteral("1") });
}

TEST_F(ScrollcastTest, MaxCommentsKeepsTheNewestOnesAndZeroOrABadValueKeepsAll)
{
    start();
    // Set after the start on purpose: the limit is read for each comment, so a change counts
    // without a new connection.
    m_services.defaults->setInteger(3, kMaxKey);
    // With five comments and a limit of 3, the oldest two drop out and 3, 4 and 5 remain.
    for (quint64 no = 1; no <= 5; ++no)
        log(CommentBuilder().no(no).text(QStringLiteral("コメント %1").arg(no)));
    EXPECT_EQ(loggedNumbers(),
              (std::vector<QString> { QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5") }));
    EXPECT_EQ(vt::xmllintComplaint(logPath()), QString());

    // Lowered while on air: the next comment leaves only the newest.
    m_services.defaults->setInteger(1, kMaxKey);
    log(CommentBuilder().no(6));
    EXPECT_EQ(loggedNumbers(), std::vector<QString> { QStringLiteral("6") });

    // 0, a negative number or a word: every comment from now on is kept.
    const QVariant keepAll[] = { QVariant(qlonglong(0)), QVariant(qlonglong(-5)), QVariant(QStringLiteral("many")) };
    quint64 no = 7;
    // Starts with 6 alone: lifting the limit does not bring back the comments already dropped.
    std::vector<QString> expected { QStringLiteral("6") };
    for (const QVariant &value : keepAll) {
        // Stored as a plain object, since one of the values is a word and not a number.
        m_services.defaults->setObject(value, kMaxKey);
        log(CommentBuilder().no(no));
        expected.push_back(QString::number(no++));
    }
    EXPECT_EQ(loggedNumbers(), expected);

    // Many drops in a row keep the document whole (the header moves forward each time).
    m_services.defaults->setInteger(2, kMaxKey);
    // The texts go from 0 to 6 characters in turn, so the dropped comments differ in length and a
    // wrong offset would damage the document. Numbering begins at 10 here and ends at 509, which
    // leaves 508 and 509.
    for (int i = 0; i < 500; ++i)
        log(CommentBuilder().no(no++).text(QString(i % 7, QLatin1Char('x'))));
    EXPECT_EQ(loggedNumbers(), (std::vector<QString> { QString::number(no - 2), QString::number(no - 1) }));
    EXPECT_EQ(vt::xmllintComplaint(logPath()), QString());
}

// A new installation keeps the newest 1,000; a stored setting, 0 (all) included, is kept.
TEST_F(ScrollcastTest, ANewInstallationKeepsTheNewestThousandAndAStoredZeroKeepsAll)
{
    start();
    // One more than the default limit, so exactly one comment drops out and the file begins with
    // 2.
    for (quint64 no = 1; no <= 1001; ++no)
        log(CommentBuilder().no(no));
    std::vector<QString> numbers = loggedNumbers();
    ASSERT_EQ(numbers.size(), 1000u);
    EXPECT_EQ(numbers.front(), QStringLiteral("2"));

    // The new start empties the list. The same 1001 comments then all stay, which shows that a
    // stored 0 is not mistaken for a setting left unset.
    m_services.defaults->setInteger(0, kMaxKey);
    start();
    for (quint64 no = 1; no <= 1001; ++no)
        log(CommentBuilder().no(no));
    numbers = loggedNumbers();
    ASSERT_EQ(numbers.size(), 1001u);
    EXPECT_EQ(numbers.front(), QStringLiteral("1"));
}

TEST_F(ScrollcastTest, TheFolderSettingExpandsTildeAndRefusesRelativePaths)
{
    const QString home = m_profile.home();
    struct Case {
        QString setting;
        QString folder; // empty: refused
    };
    // Only a tilde that stands alone or before a slash means the home folder. "~someone" is not
    // resolved to another user's home, and a tilde after "./" is an ordinary name, so both count
    // as relative.
    const std::vector<Case> cases = {
        { QStringLiteral("~"), home },
        { QStringLiteral("~/"), home },
        { QStringLiteral("~/overlay/ログ"), home + QStringLiteral("/overlay/ログ") },
        { m_folder, m_folder },
        { QStringLiteral("logs"), QString() },
        { QStringLiteral("./~/logs"), QString() },
        { QStringLiteral("~someone/logs"), QString() },
    };
    const QString cwd = QDir::currentPath();
    // A relative folder would be created below the current one. Moving into the profile keeps it
    // out of the source tree and lets the checks at the end find it.
    ASSERT_TRUE(QDir::setCurrent(m_profile.root()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        // Messages add up over the cases, so each case looks only at what came after this count.
        const qsizetype saidBefore = m_services.problems->messages().size();
        m_services.defaults->setString(c.setting, kPathKey);
        start();
        // The setting itself is the text: "~" and "~/" write the same file, and only the text
        // shows that the second case really wrote.
        log(CommentBuilder().no(1).text(c.setting));
        if (c.folder.isEmpty()) {
            const QStringList said = m_services.problems->messages().mid(saidBefore);
            ASSERT_EQ(said.size(), 1);
            // The message quotes the setting as it was typed.
            EXPECT_TRUE(said[0].contains(c.setting)) << said[0].toStdString();
        } else {
            const auto log = vt::readLogFile(c.folder + QStringLiteral("/comment.xml"));
            ASSERT_TRUE(log.has_value());
            ASSERT_EQ(log->comments.size(), 1u);
            EXPECT_EQ(log->comments[0].text, c.setting);
            // A folder that works brings no message at all.
            EXPECT_EQ(m_services.problems->messages().size(), saidBefore);
        }
    }
    QDir::setCurrent(cwd);
    // Nothing was written below the working folder for the relative settings.
    EXPECT_FALSE(QFileInfo::exists(m_profile.root() + QStringLiteral("/logs")));
    EXPECT_FALSE(QFileInfo::exists(m_profile.root() + QStringLiteral("/~")));
}

TEST_F(ScrollcastTest, NeverWritesThroughALinkNorIntoAFolderOthersCanWrite)
{
    const QString victim = m_profile.path(QStringLiteral("victim/notes.txt"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // The log's own name now leads to another file; writing through it would destroy that file's
    // content.
    ASSERT_TRUE(QFile::link(victim, logPath()));
    start();
    log(CommentBuilder().no(1));
    log(CommentBuilder().no(2));
    EXPECT_EQ(fileBytes(victim), QByteArray("keep me"));
    // The link itself has to stay as well: renaming a new file over it would spare the target but
    // remove the link.
    EXPECT_TRUE(QFileInfo(logPath()).isSymLink());
    QStringList said = m_services.problems->messages();
    // Both comments fail, but as one run, so there is one message.
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("symbolic link"))) << said[0].toStdString();

    // With the link gone, the folder's permissions are the only thing left that can stop the
    // write.
    ASSERT_TRUE(QFile::remove(logPath()));
    const QByteArray folder = QFile::encodeName(m_folder);
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    log(CommentBuilder().no(3));
    EXPECT_FALSE(QFileInfo::exists(logPath()));
    EXPECT_EQ(m_services.problems->messages().size(), 1); // the same run of failures

    // Sticky like /tmp, and the file is ours: written, and said so.
    ASSERT_EQ(::chmod(folder.constData(), 01777), 0);
    log(CommentBuilder().no(4));
    // The three comments that could not be written come along with the fourth.
    EXPECT_EQ(
        loggedNumbers(),
        (std::vector<QString> { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4") }));
    EXPECT_EQ(m_services.problems->messages().size(), 2);
    ::chmod(folder.constData(), 0700);
}

TEST_F(ScrollcastTest, NoTemporaryFileStaysBesideTheLog)
{
    start();
    // Each comment rewrites the file, so twenty of them give a leftover many chances to appear.
    for (quint64 no = 1; no <= 20; ++no)
        log(CommentBuilder().no(no));
    plugin().disconnect();
    // Hidden entries are listed too, because a temporary file may have a name that begins with a
    // dot.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList { QStringLiteral("comment.xml") });
}

} // namespace
