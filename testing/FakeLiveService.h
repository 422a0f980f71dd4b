#pragma once
// The live service's side of both program start sequences, for tests and the demo: a real
// HTTP server on the loopback that answers from its own state (drafts, programs, tokens).
//
//   GET  /editstream                      the edit-stream page (communities, categories, CR LF)
//   POST /editstream                      a configuration's fields: a page with one confirmation
//                                         form (csrfToken, the fields again, kiyaku, a submit input)
//   POST /editstream with kiyaku          the classic confirmation: a page naming the new program's
//                                         watch page and its percent-encoded watch configuration
//                                         with the broadcast token
//   POST /editstream with kiyaku and      the new start's confirmation (its form's action is
//        X-CSRF-Token                     https://live.varnhold.test/editstream; any other path ending
//                                         in "editstream" is taken too): a page naming the new
//                                         program's watch page
//   GET  /api/configurestream/lvN?key=hq|exclude&value=0&token=BT    <response status="ok"/>
//   GET  /watch/lvN                       the watch page: broadcastId and the end time
//   POST /api/broadcast/{id}/start        200 with the program's X-CSRF-Token and an empty body
//   GET  /watch/{the live program's lv}   the live program's watch page (FakeLiveProgram), with or
//                                         without the login cookie (a listener who is not logged in)
//   PUT  /watch/{the live program's lv}/operator_comment
//                                         a broadcaster's post (JSON): recorded (livePosts()), answered
//                                         by setPostAnswers() or its text: "forbidden" 403 NOT_PERMITTED,
//                                         "service-error" 200 with meta.status 500 SERVER_ERROR, "hang" never, others
//                                         ok
//
// Every request must carry the login cookie and a Varnhold User-Agent, a multipart body the
// boundary of its Content-Type, a URL-encoded body well-formed fields; a token must be the one
// handed out. Anything else is a violation: recorded and answered 403 or 400.
//
// Threads: the server runs on a thread of its own; every member may be called from any
// thread, so a test may send blocking requests from its own. Needs a Qt application object
// (testkit::ensureCoreApplication()) before it is made.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace varnhold::testkit {

class FakeLiveProgram;
struct LiveScenario;

// A loopback HTTP server (127.0.0.1, free port, a thread of its own) that plays the live service's side of
// both start sequences as host/ServiceClient speaks them. It records every request, checks the cookie and the
// multipart boundary, and has failure modes chosen per test.
class FakeLiveService {
public:
    struct Failures {
        bool noConfirmationForm = false; // the edit-stream answers hold no <form action="...editstream">
        int answersWithoutToken = 0; // the first N confirmation answers lack the broadcast token (classic)
                                     // and the streaming page URL (new start)
        int watchPagesWithoutBroadcastId = 0; // the first N watch-page fetches lack `broadcastId: "...",`
        bool configureFalse = false; // /api/configurestream ... key=hq answers status="fail"
        bool startFalse = false; // ... key=exclude answers status="fail"
        bool startForNewFalse = false; // /api/broadcast/{id}/start answers 500
        QByteArray hangPath = {}; // requests to this path are read and never answered
        QByteArray serverErrorPath = {}; // requests to this path answer 500
        bool hugePages = false; // every page answers more than 4 MB
    };
    struct Request {
        QByteArray method;
        QByteArray path; // without the query
        QMap<QString, QString> query; // decoded
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QList<QPair<QString, QString>> fields; // form fields decoded (urlencoded or multipart, parsed independently)
    };

    static constexpr const char *kCookieName = "user_session";
    static constexpr const char *kCookieValue = "user_session_fake_0123456789";
    // (Two constructors: a default argument cannot name a nested struct with member initializers.)
    FakeLiveService();
    explicit FakeLiveService(Failures failures);
    ~FakeLiveService();
    FakeLiveService(const FakeLiveService &) = delete;
    FakeLiveService &operator=(const FakeLiveService &) = delete;

    QString url() const; // "http://127.0.0.1:PORT": the agent's --service
    QString domain() const; // "varnhold.test": the agent's --service-domain and "ReservationServiceDomain"
    // A Netscape cookies.txt with kCookieName=kCookieValue for domain(), written into `folder`; its path.
    QString writeCookiesFile(const QString &folder) const;
    void setFailures(Failures failures);
    QList<Request> requests() const;
    // Program numbers handed out so far, in order: "lv1000", "lv1001", ...
    QStringList programs() const;
    // Wrong or missing cookie, a multipart body whose boundary does not match its Content-Type, or a
    // malformed body: recorded here (one line each) and answered 403/400.
    QStringList violations() const;

    // Puts a program on the air (replacing the one before): its watch page is served here, its
    // socket and message server by the program itself.
    FakeLiveProgram &startLiveProgram(const LiveScenario &scenario);
    // The requests of the live program's watch page, in order (names of headers in lower case).
    QList<Request> livePageRequests() const;
    // A broadcaster's post as it arrived, in order.
    struct Post {
        QJsonObject body;
        qint64 receivedMs = 0; // the system's time
        bool loginCookie = false;
        QByteArray userAgent;
    };
    QList<Post> livePosts() const;
    // The answers to the next posts, one each, before their texts choose: "ok", "403",
    // "service-error", "hang".
    void setPostAnswers(const QStringList &answers);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace varnhold::testkit
