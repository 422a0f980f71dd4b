#pragma once
// The live connection (host/sources/live): the watch page, the watch socket and the
// message server's streams, mapped to the viewer's events. This file: the message server's
// framing, a varint length followed by that many bytes, cut into network reads anywhere
// (inside the length, inside a message, several messages in one read).
//
// The bound holds while reading: a length over `maxMessageBytes` breaks the stream before
// any of its bytes are kept.
//
// Threads: one reader belongs to one stream, on that stream's thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace varnhold::live {

class LengthDelimitedReader {
public:
    static constexpr qsizetype kDefaultMaxMessageBytes = 1024 * 1024;

    explicit LengthDelimitedReader(qsizetype maxMessageBytes = kDefaultMaxMessageBytes);

    // Reads `bytes`, appending every message completed by them to `messages`. False once the
    // stream is broken (error() says how); nothing after the break is read.
    bool feed(QByteArrayView bytes, std::vector<QByteArray> &messages);
    bool broken() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    // True while a message (or its length) has begun and not ended: a stream that stops
    // here was cut short.
    bool midMessage() const { return m_lengthBytes > 0 || m_reading; }

private:
    const qsizetype m_maxMessageBytes;
    std::uint64_t m_length = 0;
    int m_lengthBytes = 0; // varint bytes read of the current length
    bool m_reading = false; // reading a message's bytes
    QByteArray m_message;
    QString m_error;
};

} // namespace varnhold::live
