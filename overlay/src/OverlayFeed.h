#pragma once
// The comments of the current program as the overlay's pages get them: each with its
// sequence number (1, 2, ... per program), the latest kBacklog kept so that a page whose
// socket dropped asks for what it missed.
//
// Threads: one (the server's).

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace varnhold {

class NicoLiveComment;

// What the page is told of one comment. The texts are views of storage kept elsewhere
// (an OverlayBatch).
struct OverlayComment {
    qint64 no = 0;
    qint64 premium = 0;
    bool owner = false;
    qint64 atMicros = 0; // since 1970, when it was handed over (the page gets milliseconds)
    std::optional<QStringView> name; // the handle shown, if the user gave one
    QStringView text; // the text shown
};

// The comment as the page gets it, in UTF-8, written over `out` (its room kept):
// {"at": ms,"name": handle or null,"no":..,"owner":..,"premium":..,"program":P,"seq":N,
// "text":..,"type":"comment"}.
void writeOverlayCommentMessage(QByteArray &out, const QString &program, qint64 seq, const OverlayComment &comment);

// Program starts and comments on their way from the comment thread to the server's, copied
// flat: nothing in a batch refers to the viewer's objects, so neither thread waits for the
// other's memory (a comment kept for the server's thread was freed there, on the
// allocator's lock of the thread that made it), and a batch cleared keeps its room.
class OverlayBatch {
public:
    void startProgram(const QString &program);
    // `comment` numbered `seq` of `program`, with `text` shown.
    void add(const QString &program, qint64 seq, const NicoLiveComment &comment, const QString &text, qint64 atMicros);
    bool empty() const { return m_records.empty(); }
    void clear();
    // visit(program, seq, comment) in the order added; a program start has seq 0 and no comment.
    template<typename Visit> void forEach(Visit visit) const
    {
        for (const Record &record : m_records) {
            const QString &program = m_programs[record.program];
            if (record.seq == 0) {
                visit(program, qint64(0), static_cast<const OverlayComment *>(nullptr));
                continue;
            }
            OverlayComment comment;
            comment.no = record.no;
            comment.premium = record.premium;
            comment.owner = record.owner;
            comment.atMicros = record.atMicros;
            if (record.nameSize >= 0)
                comment.name = view(record.nameAt, record.nameSize);
            comment.text = view(record.textAt, record.textSize);
            visit(program, record.seq, &comment);
        }
    }

private:
    struct Record {
        qint64 seq; // 0: the program starts
        qint64 no;
        qint64 premium;
        qint64 atMicros;
        qsizetype textAt;
        qsizetype textSize;
        qsizetype nameAt;
        qsizetype nameSize; // -1: no name
        std::size_t program; // in m_programs
        bool owner;
    };
    std::size_t programIndex(const QString &program);
    qsizetype copy(QStringView text);
    QStringView view(qsizetype at, qsizetype size) const { return QStringView(m_chars.data() + at, size); }

    std::vector<Record> m_records;
    std::vector<char16_t> m_chars; // the texts and names, one after another
    std::vector<QString> m_programs; // one, but where a program started in the batch
};

class OverlayFeed {
public:
    static constexpr qsizetype kBacklog = 1000;

    struct Entry {
        qint64 seq;
        QByteArray message; // UTF-8
    };

    // A new program: the backlog is emptied. False when it is the current one already.
    bool startProgram(const QString &program);
    const QString &program() const { return m_program; }
    // Room for the message of the comment numbered `seq` of `program` (a new program starts
    // first), empty, for the caller to write: the oldest kept one's, once kBacklog are kept,
    // so that a busy program does not allocate a message a comment.
    QByteArray &add(const QString &program, qint64 seq);
    // Keeps `message` so; returns the kept one.
    const QByteArray &append(const QString &program, qint64 seq, QByteArray message)
    {
        return add(program, seq) = std::move(message);
    }

    // What a page that shows `program` up to `after` has not got: the rest of the backlog
    // for the current program; every kept comment when it shows another program (its screen
    // is cleared); nothing for a page that shows nothing yet (it starts from now).
    std::vector<const Entry *> missedBy(const std::optional<QString> &program, qint64 after) const;
    qint64 lastSeq() const { return m_size == 0 ? 0 : at(m_size - 1).seq; }
    qsizetype size() const { return m_size; }

private:
    // The `i`th kept, oldest first.
    const Entry &at(qsizetype i) const { return m_ring[std::size_t((m_first + i) % kBacklog)]; }

    QString m_program;
    std::vector<Entry> m_ring; // grows to kBacklog, then each comment takes the oldest's place
    qsizetype m_first = 0;
    qsizetype m_size = 0;
};

} // namespace varnhold
