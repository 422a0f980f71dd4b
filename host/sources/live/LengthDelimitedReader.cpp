/*
 * Turns a byte stream cut at arbitrary points into whole messages by alternating between two
 * states, collecting a varint length and collecting that many bytes; all progress sits in members,
 * so feed() picks up where the last read stopped.
 */
#include "LengthDelimitedReader.h"

#include <algorithm>

namespace varnhold::live {

LengthDelimitedReader::LengthDelimitedReader(qsizetype maxMessageBytes)
    : m_maxMessageBytes(maxMessageBytes)
{
}

bool LengthDelimitedReader::feed(QByteArrayView bytes, std::vector<QByteArray> &messages)
{
    qsizetype at = 0;
    while (!broken() && at < bytes.size()) {
        if (!m_reading) {
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            // A varint of a 64-bit value has at most 10 bytes.
            if (m_lengthBytes == 10) {
                m_error = QStringLiteral("a message length of more than 10 bytes");
                break;
            }
            // Seven bits a byte, lowest group first: AC 02 gives 44 + (2 << 7) = 300.
            if (m_lengthBytes < 9)
                m_length |= std::uint64_t(byte & 0x7f) << (7 * m_lengthBytes);
            else if (byte & 0x7f)
                m_length = ~std::uint64_t(0); // beyond 63 bits: over any bound
            ++m_lengthBytes;
            if (m_length > std::uint64_t(m_maxMessageBytes)) {
                m_error = QStringLiteral("a message of more than %1 bytes").arg(m_maxMessageBytes);
                break;
            }
            if (byte & 0x80)
                continue;
            m_lengthBytes = 0;
            m_reading = true;
            m_message.clear();
            m_message.reserve(qsizetype(m_length));
        }
        // Also reached when the length byte was the last of `bytes`: nothing is taken then, but an
        // empty message still completes here at once.
        const qsizetype take = std::min<qsizetype>(bytes.size() - at, qsizetype(m_length) - m_message.size());
        m_message.append(bytes.sliced(at, take));
        at += take;
        if (m_message.size() == qsizetype(m_length)) {
            messages.push_back(std::exchange(m_message, QByteArray()));
            m_reading = false;
            m_length = 0;
        }
    }
    return !broken();
}

} // namespace varnhold::live
