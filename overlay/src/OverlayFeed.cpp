#include "OverlayFeed.h"

#include <varnhold/HostInterface.h>
#include <varnhold/foundation/JsonText.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace varnhold {

bool OverlayFeed::startProgram(const QString &program)
{
    // The server is handed the same string for each comment of a program.
    if (program.isSharedWith(m_program) || program == m_program)
        return false;
    m_program = program;
    m_first = 0;
    m_size = 0; // the slots' room stays for the next program's
    return true;
}

QByteArray &OverlayFeed::add(const QString &program, qint64 seq)
{
    startProgram(program);
    std::size_t slot;
    if (m_size < kBacklog) {
        slot = std::size_t((m_first + m_size) % kBacklog);
        if (slot == m_ring.size())
            m_ring.push_back({});
        ++m_size;
    } else {
        slot = std::size_t(m_first);
        m_first = (m_first + 1) % kBacklog;
    }
    Entry &entry = m_ring[slot];
    entry.seq = seq;
    entry.message.truncate(0);
    return entry.message;
}

std::vector<const OverlayFeed::Entry *> OverlayFeed::missedBy(const std::optional<QString> &program, qint64 after) const
{
    std::vector<const Entry *> missed;
    if (!program || program->isEmpty())
        return missed;
    if (*program != m_program)
        after = 0;
    // Numbers rise, so a binary search finds the first one after `after`.
    qsizetype low = 0;
    qsizetype high = m_size;
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (at(middle).seq <= after)
            low = middle + 1;
        else
            high = middle;
    }
    for (qsizetype i = low; i < m_size; ++i)
        missed.push_back(&at(i));
    return missed;
}

void writeOverlayCommentMessage(QByteArray &out, const QString &program, qint64 seq, const OverlayComment &comment)
{
    // Written straight through a pointer, in the order and form a QJsonDocument of the same
    // object takes (keys sorted): a document per comment would be most of what the overlay
    // costs, and appending piece by piece a good part of the rest.
    const auto literal = [](char *o, std::string_view text) {
        std::memcpy(o, text.data(), text.size());
        return o + text.size();
    };
    const auto number = [](char *o, qint64 value) { return std::to_chars(o, o + 20, value).ptr; };
    qsizetype room = 200 + jsonStringRoom(comment.text) + jsonStringRoom(program);
    if (comment.name)
        room += jsonStringRoom(*comment.name);
    out.resize(room);
    char *o = out.data();
    // Milliseconds with up to three decimals: what a document prints for micros / 1000.0, the
    // shortest form that reads back as that double.
    o = literal(o, R"({"at":)");
    qint64 micros = comment.atMicros;
    if (micros < 0) {
        *o++ = '-';
        micros = -micros;
    }
    o = number(o, micros / 1000);
    if (int fraction = int(micros % 1000)) {
        char digits[3] = { char('0' + fraction / 100), char('0' + fraction / 10 % 10), char('0' + fraction % 10) };
        int used = 3;
        while (digits[used - 1] == '0')
            --used;
        *o++ = '.';
        o = literal(o, std::string_view(digits, std::size_t(used)));
    }
    o = literal(o, R"(,"name":)");
    o = comment.name ? writeJsonString(o, *comment.name) : literal(o, "null");
    o = literal(o, R"(,"no":)");
    o = number(o, comment.no);
    o = literal(o, comment.owner ? R"(,"owner":true)" : R"(,"owner":false)");
    o = literal(o, R"(,"premium":)");
    o = number(o, comment.premium);
    o = literal(o, R"(,"program":)");
    o = writeJsonString(o, program);
    o = literal(o, R"(,"seq":)");
    o = number(o, seq);
    o = literal(o, R"(,"text":)");
    o = writeJsonString(o, comment.text);
    o = literal(o, R"(,"type":"comment"})");
    out.truncate(o - out.constData());
}

std::size_t OverlayBatch::programIndex(const QString &program)
{
    // The comment thread hands the same string each time: no need to compare its characters.
    if (m_programs.empty() || !(m_programs.back().isSharedWith(program) || m_programs.back() == program))
        m_programs.push_back(program);
    return m_programs.size() - 1;
}

qsizetype OverlayBatch::copy(QStringView text)
{
    const qsizetype at = qsizetype(m_chars.size());
    m_chars.insert(m_chars.end(), text.utf16(), text.utf16() + text.size());
    return at;
}

void OverlayBatch::startProgram(const QString &program)
{
    Record record {};
    record.program = programIndex(program);
    record.nameSize = -1;
    m_records.push_back(record);
}

void OverlayBatch::add(const QString &program, qint64 seq, const NicoLiveComment &comment, const QString &text,
                       qint64 atMicros)
{
    Record record {};
    record.seq = seq;
    record.no = qint64(comment.no());
    record.premium = comment.premium();
    record.owner = comment.owner();
    record.atMicros = atMicros;
    record.program = programIndex(program);
    record.textSize = text.size();
    record.textAt = copy(text);
    record.nameSize = -1;
    // The handle shows where the viewer knows the user's.
    if (const auto &user = comment.user(); user && (user->acquaintance() & AcquaintanceHandleNameKnown)) {
        if (const std::optional<QString> name = user->handlename(); name && !name->isEmpty()) {
            record.nameSize = name->size();
            record.nameAt = copy(*name);
        }
    }
    m_records.push_back(record);
}

void OverlayBatch::clear()
{
    m_records.clear();
    m_chars.clear();
    m_programs.clear();
}

} // namespace varnhold
