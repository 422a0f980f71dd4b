// The bundle in the viewer's host, beside the comment filter: which comments reach the page,
// with whose text, and the address a run without a window prints.

#include "Overlay.h"
#include "OverlaySettings.h"
#include "PageClient.h"
#include "PluginHost.h"
#include "Transcript.h"

#include "Application.h"
#include "Builders.h"
#include "BuiltPlugins.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using testkit::PageClient;
using testkit::waitUntil;

// Runs the overlay and the comment filter in a real PluginHost. Tests change settings and deliver
// comments on one side and read what a connected page receives on the other; SetUp returns once
// the server has published its address.
class OverlayInTheHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testkit::ensureApplication(); }
    void SetUp() override
    {
        // Both plug-ins get the same services whatever name is asked for, so a setting changed by
        // a test reaches either of them.
        host = std::make_unique<PluginHost>([this](const QString &) { return services.services(); },
                                            std::make_shared<Transcript>(services.clock, nullptr));
        host->load(
            { testkit::pluginFolderWith(profile.root(), { QStringLiteral("Overlay"), QStringLiteral("Sievelets") }) });
        ASSERT_EQ(host->plugins().size(), 2u);
        // The free port has to be chosen before the overlay is enabled, or it would first try the
        // default port.
        services.defaults->setInteger(0, PrefKeyOverlayPort);
        services.defaults->setBool(true, PrefKeyOverlayEnabled);
        // Serving starts on another thread, so the address appears some time after the setting
        // changes.
        ASSERT_TRUE(waitUntil([&] { return !servingUrl().isEmpty(); }));
        const QUrl url(servingUrl());
        port = quint16(url.port());
        // No test stored a token here; this is the one the plug-in made on its first use.
        token = services.defaults->stringForKey(PrefKeyOverlayToken).value_or(QString()).toLatin1();
        EXPECT_EQ(token.size(), 32);
        EXPECT_EQ(url.query(), QStringLiteral("token=") + QLatin1String(token));
    }

    // Empty while nothing is served, which the tests use as the sign for both starting and
    // stopping.
    QString servingUrl() const { return services.application->restoreValueForKey(Overlay::kServingUrlKey).toString(); }

    // Opens a page that shows nothing yet. The look is the answer to its hello, so once it has
    // arrived the server counts the page as ready, and comments delivered afterwards are sent to
    // it.
    std::unique_ptr<PageClient> openPage()
    {
        auto page = std::make_unique<PageClient>(PageClient::socketUrl(port, token), PageClient::ownOrigin(port));
        page->hello();
        // An ASSERT needs a function returning void, so a failure is noted here and the page is
        // returned all the same.
        EXPECT_TRUE(page->waitFor(QStringLiteral("look"), 1));
        return page;
    }

    // Numbers the comments 1, 2, 3 and so on over the whole test, across programs too. The tweak
    // runs last and can therefore overwrite any of the fields set before it.
    void deliver(const QString &text, std::function<void(NicoLiveComment::Data &, NicoLiveUser::Data &)> tweak = {})
    {
        NicoLiveComment::Data comment;
        comment.comment = text;
        comment.no = ++no;
        NicoLiveUser::Data user;
        user.firstComment = qint64(no);
        if (tweak)
            tweak(comment, user);
        ASSERT_TRUE(host->deliverComment(comment, user));
    }

    QStringList texts(const PageClient &page) const
    {
        QStringList out;
        for (const QJsonObject &message : page.ofType(QStringLiteral("comment")))
            out.append(message.value(QStringLiteral("text")).toString());
        return out;
    }

    // The order matters when the fixture is destroyed: the host goes before the services its
    // plug-ins use and before the profile folder they were loaded from.
    testkit::TemporaryProfile profile;
    testkit::TestServices services;
    std::unique_ptr<PluginHost> host;
    quint16 port = 0;
    QByteArray token;
    quint64 no = 0;
};

TEST_F(OverlayInTheHost, ShowsTheCommentsThePaneAsksForWithTheTextsShown)
{
    auto page = openPage();
    host->startConnection(true, testkit::makeStatus());
    // Waiting for the program first keeps its message apart from those of the comments that
    // follow.
    ASSERT_TRUE(page->waitFor(QStringLiteral("program"), 1));

    // Markup, a replacement pattern and a direction override must arrive unchanged: the server
    // passes text on as data and leaves showing it harmlessly to the page.
    deliver(QStringLiteral("<b>a</b> & $& \u202Eright"), [](auto &, NicoLiveUser::Data &user) {
        user.handlename = QStringLiteral("コテハン");
        user.acquaintance = AcquaintanceHandleNameKnown;
    });
    deliver(QStringLiteral("unknown handle"), [](auto &, NicoLiveUser::Data &user) {
        user.handlename = QStringLiteral("stale"); // bit 1 clear: not a name the viewer knows
    });
    // This comment and the NG one are expected not to arrive: of the seven delivered in this
    // program, five reach the page.
    deliver(QStringLiteral("cruise"), [](NicoLiveComment::Data &comment, auto &) { comment.premium = PremiumCruise; });
    deliver(QStringLiteral("NG word"), [](NicoLiveComment::Data &comment, auto &) { comment.NG = true; });
    deliver(QStringLiteral("by the broadcaster"), [](NicoLiveComment::Data &comment, auto &) {
        comment.premium = PremiumBroadcaster;
        comment.owner = true;
    });
    // Comment art: the filter, switched on, puts its message in its place.
    services.defaults->setInteger(1, QStringLiteral("SieveletCommentArtFilterType"));
    // The type is chosen before the filter is switched on, so it already applies to the next
    // comment.
    ASSERT_TRUE(host->performMenuAction(QStringLiteral("Sievelets"), QStringLiteral("toggleFilterMenu")));
    const QString art = QStringLiteral("＿\n|\n|\n|\n|\n|\n￣");
    deliver(art);
    // The filter stays on. The same art now arrives as posted because the overlay no longer takes
    // the replaced text.
    services.defaults->setBool(false, PrefKeyOverlayReplacedTexts);
    deliver(art);

    ASSERT_TRUE(page->waitFor(QStringLiteral("comment"), 5));
    const QString replaced
        = services.defaults->stringForKey(QStringLiteral("SieveletCommentArtReplacingMessage")).value();
    EXPECT_EQ(texts(*page),
              (QStringList { QStringLiteral("<b>a</b> & $& \u202Eright"), QStringLiteral("unknown handle"),
                             QStringLiteral("by the broadcaster"), replaced, art }));
    const QList<QJsonObject> comments = page->ofType(QStringLiteral("comment"));
    EXPECT_EQ(comments[0].value(QStringLiteral("name")), QStringLiteral("コテハン"));
    // A missing key would be undefined and not null, so this also checks that the name is sent as
    // an explicit null.
    EXPECT_TRUE(comments[1].value(QStringLiteral("name")).isNull());
    EXPECT_TRUE(comments[2].value(QStringLiteral("owner")).toBool());
    // Comments left out use up no sequence number: the comments numbered 1, 2, 5, 6 and 7 arrive
    // as 1 to 5. A gap would look to a page like something it missed.
    for (qsizetype i = 0; i < comments.size(); ++i)
        EXPECT_EQ(comments[i].value(QStringLiteral("seq")).toInteger(), i + 1);

    // A listener connection: shown only when the pane says so. A new program first clears.
    host->startConnection(false, testkit::makeStatus());
    deliver(QStringLiteral("not shown"));
    services.defaults->setBool(true, PrefKeyOverlayListenerConnection);
    deliver(QStringLiteral("listener"));
    // Five from the owner's program and one from this one; the comment delivered before the
    // setting was changed is not made up for.
    ASSERT_TRUE(page->waitFor(QStringLiteral("comment"), 6));
    EXPECT_EQ(page->ofType(QStringLiteral("program")).size(), 2);
    EXPECT_EQ(texts(*page).last(), QStringLiteral("listener"));
    // Sequence numbers start again with each program, and the comment that was not shown took none
    // here either.
    EXPECT_EQ(page->received.last().value(QStringLiteral("seq")).toInteger(), 1);
    host->disconnect();
}

TEST_F(OverlayInTheHost, TheLookReachesThePageAsItChanges)
{
    auto page = openPage();
    // The look is the very first message, so the page knows how to draw before anything is there
    // to be drawn.
    EXPECT_EQ(page->received.first().value(QStringLiteral("layout")), QStringLiteral("chat"));
    services.defaults->setInteger(1, PrefKeyOverlayLayout);
    services.defaults->setInteger(5000, PrefKeyOverlayMaxOnScreen); // beyond the bound
    // One look on opening and one for each of the two changes. The last carries both, since the
    // whole look is sent each time.
    ASSERT_TRUE(page->waitFor(QStringLiteral("look"), 3));
    EXPECT_EQ(page->received.last().value(QStringLiteral("layout")), QStringLiteral("scroll"));
    EXPECT_EQ(page->received.last().value(QStringLiteral("max")).toInteger(), 1000);
}

TEST_F(OverlayInTheHost, SwitchedOffItServesNothingAndTheMenuSaysSo)
{
    auto page = openPage();
    HostedPlugin *overlay = host->plugin(QStringLiteral("Overlay"));
    ASSERT_TRUE(overlay && overlay->menuItem);
    EXPECT_EQ(overlay->menuItem->state(), MenuItem::On);
    ASSERT_TRUE(host->performMenuAction(QStringLiteral("Overlay"), QStringLiteral("toggleOverlay")));
    // The setting and the menu's mark change within the action itself; closing the page and
    // withdrawing the address happen on the server's side and have to be waited for.
    EXPECT_FALSE(services.defaults->boolForKey(PrefKeyOverlayEnabled));
    EXPECT_EQ(overlay->menuItem->state(), MenuItem::Off);
    EXPECT_TRUE(waitUntil([&] { return page->closed() && servingUrl().isEmpty(); }));
    // The token is kept: the browser source's address stays right when it is on again.
    ASSERT_TRUE(host->performMenuAction(QStringLiteral("Overlay"), QStringLiteral("toggleOverlay")));
    ASSERT_TRUE(waitUntil([&] { return !servingUrl().isEmpty(); }));
    // With port 0 the server may come back on another port, so just the token at the end is
    // compared.
    EXPECT_TRUE(servingUrl().endsWith(QLatin1String(token)));
}

TEST(OverlayInAReplay, PrintsItsAddressOnceOnStandardError)
{
    // Runs the program as a separate process on a script, since what is tested is its standard
    // error. The token is fixed in the script to make the expected line exact, and the port is set
    // in a line before the one that enables the overlay.
    testkit::TemporaryProfile profile;
    const QString plugins = testkit::pluginFolderWith(profile.root(), { QStringLiteral("Overlay") });
    const QString script = profile.path(QStringLiteral("overlay.jsonl"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"defaults": {"OverlayPort": 0, "OverlayToken": "00112233445566778899aabbccddeeff"}}
{"defaults": {"OverlayEnabled": true}}
{"start": {"owner": true}}
{"comment": {"text": "hello"}}
{"advance": 1}
)");
    // Closing writes out what is buffered, so the child process finds the whole script.
    file.close();
    const auto run = testkit::runProgram(testkit::varnholdProgram(),
                                         { QStringLiteral("play"), script, QStringLiteral("--plugins"), plugins });
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    const QString err = QString::fromUtf8(run.err);
    // The port may not start with 0, so the configured 0 cannot pass for a real one. The multiline
    // option lets the pattern match one whole line among other output.
    const QRegularExpression line(
        QStringLiteral(
            "^Overlay: http://127\\.0\\.0\\.1:[1-9][0-9]*/overlay/\\?token=00112233445566778899aabbccddeeff$"),
        QRegularExpression::MultilineOption);
    EXPECT_EQ(err.count(line), 1) << run.err.constData();
}

} // namespace
} // namespace varnhold
