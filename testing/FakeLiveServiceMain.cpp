// fake-live-service: the tests' fake live service as a program of its own, for the demo
// and for trying the viewer by hand.
//
//   fake-live-service [--cookies-folder DIR]
//
// Prints "URL DOMAIN" on its first line (the viewer's --service and --service-domain),
// writes DIR/cookies.txt with the service's login cookie (the viewer's --cookies), then
// serves until it is killed or its standard input, a pipe, ends. Every request is said on standard
// error as it comes, with its method and path only.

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString cookiesFolder;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--cookies-folder") && i + 1 < arguments.size()) {
            cookiesFolder = arguments[++i];
        } else {
            std::fprintf(stderr, "usage: fake-live-service [--cookies-folder DIR]\n");
            return 2;
        }
    }
    FakeLiveService service;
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
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &app, [&] {
        const auto requests = service.requests();
        for (; said < requests.size(); ++said)
            std::fprintf(stderr, "fake-live-service: %s %s\n", requests[said].method.constData(),
                         requests[said].path.constData());
        const QStringList lines = service.violations();
        for (; violations < lines.size(); ++violations)
            std::fprintf(stderr, "fake-live-service: violation: %s\n", qPrintable(lines[violations]));
    });
    report.start(100);
    return QCoreApplication::exec();
}
