#pragma once
// One GET of the live connection, read as it arrives: a page or a packed segment read
// whole within a time and a size bound, or a message stream bounded by its silence (no
// byte for that long) instead of a whole-answer time. Redirects are not followed and no
// cookie is kept from an answer; a Cookie header goes out only when the caller gives one.
//
// Threads: made, used and destroyed on the thread of `network`.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkReply;

namespace varnhold::live {

class HttpStream {
public:
    struct Options {
        QByteArray userAgent;
        QByteArray cookie; // the Cookie header; empty: none
        std::chrono::milliseconds silence { 40000 }; // 0: no silence bound
        std::chrono::milliseconds whole { 0 }; // the whole answer's time bound; 0: none
        qint64 maxBytes = 0; // the whole answer's size bound; 0: none
    };
    struct Outcome {
        enum Kind {
            Done, // status 200 and the answer ended
            Status, // another status (`status`)
            Silent, // no byte for `silence`
            TimedOut, // over the whole-answer time
            TooBig, // over maxBytes
            Failed, // the network failed (`reason`)
        };
        Kind kind = Done;
        int status = 0;
        QString reason;
        // A status worth asking again for: 403, 5xx, or the network failed.
        bool retryable() const;
        // "status 404", "no byte for 40 s", ... for the user.
        QString said() const;
    };
    using Data = std::function<void(QByteArrayView bytes)>;
    using Finished = std::function<void(const Outcome &outcome)>;

    // Starts the GET at once; `data` gets the body of a 200 answer as it comes, `finished`
    // is called once at the end (not after the stream is destroyed).
    HttpStream(QNetworkAccessManager &network, const QUrl &url, Options options, Data data, Finished finished);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    QUrl url() const { return m_url; }

private:
    void read();
    void finish(Outcome outcome);

    QUrl m_url;
    Options m_options;
    Data m_data;
    Finished m_finished;
    QPointer<QNetworkReply> m_reply;
    QTimer m_silence;
    QTimer m_whole;
    qint64 m_bytes = 0;
    bool m_done = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace varnhold::live
