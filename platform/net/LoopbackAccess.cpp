/*
 * Recognises peers on this machine, and makes and compares random tokens.
 */
#include <varnhold/net/LoopbackAccess.h>

#include <QHostAddress>
#include <QRandomGenerator>

#include <array>

namespace varnhold::loopback {

bool isLoopbackPeer(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4); // also the IPv4-mapped IPv6 form
    // The whole block starting with 127 counts, not just one address.
    if (v4)
        return ip >> 24 == 127;
    return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

QByteArray makeToken()
{
    // 128 random bits, written as 32 hex digits.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words).toHex();
}

bool tokensEqual(QByteArrayView given, QByteArrayView expected)
{
    if (given.size() != expected.size())
        return false;
    // Goes through all bytes even after a mismatch, so the time taken does not tell how many
    // matched.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

} // namespace varnhold::loopback
