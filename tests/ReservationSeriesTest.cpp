// A series of programs replayed by the built viewer (`varnhold play`) with the built
// Reservation and Notification bundles against the fake live service: the start button and
// every firing of the reservation timer post the next numbered title, the ending program
// hears of the next one (classic start), and the viewer moves to the new program, which
// starts then and ends 30 minutes later, before anything else happens on the clock.

#include "Application.h"
#include "BuiltPlugins.h"
#include "FakeLiveService.h"
#include "QtPrinters.h"
#include "TemporaryProfile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// One line per event of `plugins`: "HH:MM:SS plugin event detail".
QStringList eventsOf(const QByteArray &transcript, const QStringList &plugins)
{
    QStringList events;
    for (const QByteArray &line : transcript.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!plugins.contains(event.value("plugin").toString()))
            continue;
        const QString name = event.value("event").toString();
        QString detail
            = event.value("text").toString() + event.value("program").toString() + event.value("url").toString();
        if (name == QLatin1String("notification"))
            detail = event.value("title").toString() + QLatin1Char(' ') + event.value("description").toString();
        events.append(QStringLiteral("%1 %2 %3 %4")
                          .arg(event.value("t").toString().mid(11, 8), event.value("plugin").toString(), name, detail));
    }
    return events;
}

QString configurationLine(bool newStart)
{
    return QStringLiteral(
               R"({"defaults": {"ReservationServiceDomain": "varnhold.test", "ReservationContinuasStreaming": true,
                          "ReservationCurrentConfiguration": {"streamingMethod": %1, "StreamingTitle": "Night run #no#",
                          "streamingFactorNumber": "5", "StreamingDescription": "at night", "StreamingCommunity": "Mine",
                          "StreamingCategory": "ゲーム", "Tag1Value": "散歩", "Tag1Locked": true},
                          "NotifyBannerRemain1minAtOwner": true, "NotifyBannerRemain3minAtOwner": false,
                          "NotifyBannerUserDefinedAtOwner": false, "NotifySoundRemain1minAtOwner": false,
                          "NotifySoundRemain3minAtOwner": false, "NotifySoundUserDefinedAtOwner": false}})")
        .arg(newStart ? "true" : "false")
        .simplified();
}

TEST(ReservationSeries, EachFiringStartsTheNextNumberedProgramAndTheViewerMovesThere)
{
    struct Case {
        const char *name;
        bool newStart;
        QStringList advances;
    };
    const Case cases[] = {
        { "classic, a line per program", false, { "1801", "1800" } },
        // One step of the clock through both firings: each new program starts before the next firing.
        { "classic, one long advance", false, { "3601" } },
        { "new start", true, { "1801", "1800" } },
    };
    ensureCoreApplication();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryProfile profile;
        FakeLiveService service;
        // The start button begins the series; the timer continues it.
        QStringList lines { configurationLine(c.newStart),
                            R"({"menu": {"plugin": "Reservation", "action": "startStreamingPressed"}})" };
        for (const QString &seconds : c.advances)
            lines.append(QStringLiteral(R"({"advance": %1})").arg(seconds));
        const ProgramRun run = playScript(writeScript(profile.root(), "series.jsonl", lines),
                                          pluginFolderWith(profile.root(), { "Reservation", "Notification" }),
                                          { "--service", service.url(), "--service-domain", service.domain(),
                                            "--cookies", service.writeCookiesFile(profile.root()), "--audio", "null" });
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

        // The service saw the titles of the series: count 0 from the button, then 1 and 2.
        QStringList titles;
        for (const FakeLiveService::Request &request : service.requests()) {
            if (request.fields.value(0).first == QLatin1String("high_quality")) // a configuration's body
                titles.append(request.fields.value(1).second);
        }
        EXPECT_EQ(titles, QStringList({ "Night run 5", "Night run 6", "Night run 7" }));
        EXPECT_EQ(service.programs(), QStringList({ "lv1000", "lv1001", "lv1002" }));
        EXPECT_EQ(service.violations(), QStringList());

        // Each new program is an owner connection titled with its number that ends 30
        // minutes after it started (Notification's last-minute mark).
        QStringList expected { "00:00:00 Reservation connectToProgram lv1000",
                               "00:00:00 Reservation openURL http://live.varnhold.test/watch/lv1000",
                               "00:29:00 Notification notification lv1000 1 minute left",
                               "00:30:00 Reservation postOwnerComment 次枠は lv1001 です",
                               "00:30:00 Reservation connectToProgram lv1001",
                               "00:30:00 Reservation openURL http://live.varnhold.test/watch/lv1001",
                               "00:59:00 Notification notification lv1001 1 minute left",
                               "01:00:00 Reservation postOwnerComment 次枠は lv1002 です",
                               "01:00:00 Reservation connectToProgram lv1002",
                               "01:00:00 Reservation openURL http://live.varnhold.test/watch/lv1002" };
        if (c.newStart) // the new start announces nothing
            expected.removeIf([](const QString &line) { return line.contains(QLatin1String("postOwnerComment")); });
        EXPECT_EQ(eventsOf(run.out, { "Reservation", "Notification" }), expected);
    }
}

// The demo's script: a start, two continuations, then the switch off ends the series.
TEST(ReservationSeries, TheExamplePlaysTwoContinuationsThenEndsTheSeries)
{
    ensureCoreApplication();
    TemporaryProfile profile;
    FakeLiveService service;
    const ProgramRun run = playScript(sourceDir() + QStringLiteral("/examples/reservation.jsonl"),
                                      pluginFolderWith(profile.root(), { "Reservation" }),
                                      { "--service", service.url(), "--service-domain", service.domain(), "--cookies",
                                        service.writeCookiesFile(profile.root()), "--audio", "null" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(service.programs(), QStringList({ "lv1000", "lv1001", "lv1002" }));
    EXPECT_EQ(service.violations(), QStringList());
    EXPECT_EQ(eventsOf(run.out, { "Reservation" }),
              QStringList({ "00:00:00 Reservation connectToProgram lv1000",
                            "00:00:00 Reservation openURL http://live.varnhold.test/watch/lv1000",
                            "00:30:00 Reservation postOwnerComment 次枠は lv1001 です",
                            "00:30:00 Reservation connectToProgram lv1001",
                            "00:30:00 Reservation openURL http://live.varnhold.test/watch/lv1001",
                            "01:00:00 Reservation postOwnerComment 次枠は lv1002 です",
                            "01:00:00 Reservation connectToProgram lv1002",
                            "01:00:00 Reservation openURL http://live.varnhold.test/watch/lv1002" }));
}

} // namespace
} // namespace varnhold
