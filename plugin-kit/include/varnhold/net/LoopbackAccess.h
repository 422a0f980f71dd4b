#pragma once
// Checks shared by the servers that listen on 127.0.0.1 for the user's own programs: a
// peer must be on the loopback, and a client proves itself with a token made from the
// system's random source and compared in constant time.

#include <QByteArray>
#include <QByteArrayView>

class QHostAddress;

namespace varnhold::loopback {

// 127.0.0.0/8 (also in its IPv4-mapped IPv6 form) or ::1.
bool isLoopbackPeer(const QHostAddress &address);
// 128 random bits as 32 lower-case hex digits.
QByteArray makeToken();
// Compares in a time that does not depend on where the two differ.
bool tokensEqual(QByteArrayView given, QByteArrayView expected);

} // namespace varnhold::loopback
