// fake-live-service: the tests' fake live service as a program of its own, for the demo
// and for trying the viewer by hand.
//
//   fake-live-service [--cookies-folder DIR] [--live] [--print-posts]
//
// --live puts a short broadcast on the air, lv9001 (past comments, then a few listeners'
// comments over some seconds, then the end), for `varnhold connect lv9001`. --print-posts
// says each broadcaster's post it receives on standard error: its text, name and colour.
//
// Prints "URL DOMAIN" on its first line (the viewer's --service and --service-domain),
// writes DIR/cookies.txt with the service's login cookie (the viewer's --cookies), then
// serves until it is killed or its standard input, a pipe, ends. Every request is said on standard
// error as it comes, with its method and path only.

#include "FakeLiveProgram.h"
#include "FakeLiveService.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using varnhold::testkit::FakeLiveService;
using namespace varnhold::testkit;

namespace {

// A short broadcast: two past comments, a few listeners (one greets twice, one names a
// handle), the broadcaster's own comment, then the end.
LiveScenario demoBroadcast()
{
    LiveScenario scenario;
    scenario.title = QStringLiteral("デモ放送");
    scenario.pauseMs = 400;
    const auto chat = &LiveItem::chat;
    scenario.past = { chat(1, 501, QStringLiteral("こんばんは")), chat(2, 502, QStringLiteral("待機")) };
    LiveSegment first;
    first.items = { chat(3, 501, QStringLiteral("始まった")), chat(4, 503, QStringLiteral("初見です@みかん")),
                    chat(5, 504, QStringLiteral("わこつ")) };
    LiveSegment second;
    second.items = { chat(6, 503, QStringLiteral("よろしく")), chat(7, 0, QStringLiteral("匿名です")) };
    LiveItem own;
    own.kind = LiveItem::OperatorComment;
    own.text = QStringLiteral("ありがとう");
    second.items.append(own);
    LiveSegment last;
    last.items = { chat(8, 505, QStringLiteral("おつ")) };
    scenario.segments = { first, second, last };
    return scenario;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString cookiesFolder;
    bool live = false;
    bool printPosts = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--cookies-folder") && i + 1 < arguments.size()) {
            cookiesFolder = arguments[++i];
        } else if (arguments[i] == QLatin1String("--live")) {
            live = true;
        } else if (arguments[i] == QLatin1String("--print-posts")) {
            printPosts = true;
        } else {
            std::fprintf(stderr, "usage: fake-live-service [--cookies-folder DIR] [--live] [--print-posts]\n");
            return 2;
        }
    }
    FakeLiveService service;
    if (live)
        service.startLiveProgram(demoBroadcast());
    if (!cookiesFolder.isEmpty()
        && (!QDir().mkpath(cookiesFolder) || service.writeCookiesFile(cookiesFolder).isEmpty())) {
        std::fprintf(stderr, "fake-live-service: cannot write %s/cookies.txt\n", qPrintable(cookiesFolder));
        return 1;
    }
    std::printf("%s %s\n", qPrintable(service.url()), qPrintable(service.domain()));
    std::fflush(stdout);

    // The end of a piped standard input ends the service, so that a parent that goes away
    // takes it along.
    struct stat in { };
    const bool piped = fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(piped);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    // Each request and each violation, as they come.
    qsizetype said = 0;
    qsizetype violations = 0;
    qsizetype posted = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &app, [&] {
        const auto requests = service.requests();
        for (; said < requests.size(); ++said)
            std::fprintf(stderr, "fake-live-service: %s %s\n", requests[said].method.constData(),
                         requests[said].path.constData());
        const auto posts = service.livePosts();
        for (; printPosts && posted < posts.size(); ++posted) {
            const QJsonObject &body = posts[posted].body;
            std::fprintf(stderr, "fake-live-service: posted \"%s\" name=%s color=%s\n",
                         qPrintable(body.value(QLatin1String("text")).toString()),
                         qPrintable(body.value(QLatin1String("userName")).toString(QStringLiteral("-"))),
                         qPrintable(body.value(QLatin1String("color")).toString(QStringLiteral("-"))));
        }
        const QStringList lines = service.violations();
        for (; violations < lines.size(); ++violations)
            std::fprintf(stderr, "fake-live-service: violation: %s\n", qPrintable(lines[violations]));
    });
    report.start(100);
    return QCoreApplication::exec();
}
