// `varnhold connect PROGRAM`: a program on the live service itself, headless. Its comments
// go to the plug-ins and the transcript goes to standard output, with a `status` event per
// change of the connection and `statistics` events.

#include "ConnectCommand.h"

#include "BrowserCookies.h"
#include "HostSession.h"
#include "LiveConnection.h"
#include "LivePosts.h"
#include "LiveTranscript.h"
#include "MainHandOver.h"
#include "PluginHost.h"
#include "Transcript.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QSocketNotifier>

namespace varnhold::commands {

// Turns the command line's options into those of a live connection, then runs such a connection
// without a window until it ends. The connection's callbacks post their work to one queue, from
// which events reach the plug-ins and the transcript gets its lines; a status of Ended leaves the
// event loop with 0, or 1 after a failure. Unusable options give 2 before anything is opened.
// Start-up and shut-down keep a fixed order, since the callbacks use objects that are built after
// them.
std::optional<live::LiveOptions> liveOptionsOrFail(const Options &options, Options *agentOptions)
{
    live::LiveOptions live;
    live.program = options.positional.value(0);
    if (!live.program.isEmpty() && live::programNumberOf(live.program).isEmpty()) {
        printNote(QStringLiteral("%1 is not a program number (lvNNN) or a watch page URL").arg(live.program));
        return std::nullopt;
    }
    bool ok = true;
    // toInt sets ok to false for text that is no number, so "abc" and "-1" both end at the note
    // below; 0 is accepted.
    live.history = options.history.isEmpty() ? 100 : options.history.toInt(&ok);
    if (!ok || live.history < 0 || live.history > 10000) {
        printNote(QStringLiteral("--history takes a number of comments from 0 to 10000"));
        return std::nullopt;
    }
    // The defaults go into a copy. `options` keeps what the user typed, which the choice of the
    // posting API below still has to see.
    Options agent = options;
    if (agent.service.isEmpty()) {
        agent.service = QStringLiteral("https://live.nicovideo.jp");
        if (agent.serviceDomain.isEmpty())
            agent.serviceDomain = QStringLiteral("nicovideo.jp");
    }
    live.service = QUrl(agent.service, QUrl::StrictMode);
    if (!live.service.isValid() || live.service.host().isEmpty()
        || (live.service.scheme() != QLatin1String("http") && live.service.scheme() != QLatin1String("https"))) {
        printNote(QStringLiteral("--service takes an http or https URL"));
        return std::nullopt;
    }
    live.serviceDomain = agent.serviceDomain.isEmpty() ? live.service.host() : agent.serviceDomain;
    // With --service alone the posts go to that same host; with neither option they go to the
    // default API. Testing agent.service here would not do, as it is filled in by now.
    const QString api = !options.serviceApi.isEmpty() ? options.serviceApi
        : options.service.isEmpty()                   ? QStringLiteral("https://live2.nicovideo.jp")
                                                      : options.service;
    live.serviceApi = QUrl(api, QUrl::StrictMode);
    if (!live.serviceApi.isValid() || live.serviceApi.host().isEmpty()
        || (live.serviceApi.scheme() != QLatin1String("http") && live.serviceApi.scheme() != QLatin1String("https"))) {
        printNote(QStringLiteral("--service-api takes an http or https URL"));
        return std::nullopt;
    }
    if (!options.cookies.isEmpty() && !options.cookiesFromBrowser.isEmpty()) {
        printNote(QStringLiteral("give --cookies or --cookies-from-browser, not both"));
        return std::nullopt;
    }
    // Needs live.serviceDomain settled, because the cookies are chosen for that domain.
    const auto cookies = loginCookiesOrFail(options.cookies, options.cookiesFromBrowser, live.serviceDomain);
    if (!cookies)
        return std::nullopt;
    live.cookies = *cookies;
    live.cookiesGiven = !options.cookies.isEmpty() || !options.cookiesFromBrowser.isEmpty();
    live.userAgent = "Varnhold/" VARNHOLD_VERSION;
    if (agentOptions)
        *agentOptions = agent;
    return live;
}

int connect(const Options &options)
{
    Options agent;
    const std::optional<live::LiveOptions> liveOptions = liveOptionsOrFail(options, &agent);
    if (!liveOptions)
        return 2;
    // Takes `agent`, not `options`, so that the plug-ins get the default service when --service
    // was not given.
    const auto sources = pluginSourcesOrFail(agent);
    if (!sources)
        return 2;
    HostServices shared = realServices();
    shared.transcript = std::make_shared<Transcript>(shared.clock, stdout);
    shared.nullAudio = options.audio == QLatin1String("null");
    shared.soundsUnheard = shared.nullAudio;
    PluginHost host(shared.servicesFor(true), shared.transcript);
    if (!loadPlugins(host, *sources))
        return 1;

    live::MainHandOver queue;
    int status = 1;
    Transcript &transcript = *shared.transcript;
    // Filled in only after the connection exists, as it is built from it. The callbacks capture
    // the variable by reference and use it unchecked, so none may run before then.
    std::shared_ptr<live::LivePosts> posts;
    live::LiveCallbacks callbacks;
    callbacks.events = [&](ViewerEvent event) {
        // The outlet has to be in the event before the move into the queue below; `started` points
        // into `event` and is of no use afterwards.
        if (auto *started = std::get_if<ProgramStarted>(&event)) {
            started->outlet = posts;
            posts->started();
        }
        queue.post([&host, event = std::move(event)] { host.deliver(event); });
    };
    callbacks.status = [&](const live::LiveStatus &changed) {
        posts->setStatus(changed);
        queue.post([&, changed] {
            live::writeStatus(transcript, changed);
            // Ended is handled in the queue, not in the callback itself, so its status line is
            // written before the loop is told to stop.
            if (changed.state == live::LiveStatus::Ended) {
                if (changed.failed)
                    printNote(changed.reason);
                status = changed.failed ? 1 : 0;
                QCoreApplication::exit(status);
            }
        });
    };
    callbacks.statistics = [&](const live::Statistics &statistics) {
        queue.post([&, statistics] { live::writeStatistics(transcript, statistics); });
    };
    callbacks.said = [](const QString &line) { printNote(line); };
    // Together with setResume below this holds the connection back: it can ask whether the queue
    // is behind, and the queue tells it when to read on.
    callbacks.backlogged = [&queue] { return queue.backlogged(); };
    live::LiveConnection connection(*liveOptions, callbacks);
    queue.setResume([&connection] { connection.resumeReading(); });
    live::LivePosts::Listener postListener;
    postListener.posted = [&](const OperatorComment &comment, const PostOutcome &outcome) {
        queue.post([&transcript, comment, outcome] { live::writePosted(transcript, comment, outcome); });
    };
    postListener.say = [](const QString &line) { printNote(line); };
    posts = std::make_shared<live::LivePosts>(connection, shared.clock,
                                              live::LivePosts::Settings { liveOptions->serviceDomain }, postListener);

    // Ctrl+C or a termination request ends the connection as a disconnect does.
    const auto quit = quitOnSignals();
    // Comes last, once `posts` and the queue's resume are set.
    connection.start();
    const int exitStatus = QCoreApplication::exec();
    // Posting is cut off first, then the connection stops, and only then is the queue emptied,
    // while the plug-ins are still there to take the last events. The host is disconnected after
    // that.
    posts->detach();
    connection.stop();
    queue.drain();
    host.disconnect();
    return exitStatus;
}

} // namespace varnhold::commands
