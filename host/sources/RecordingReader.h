#pragma once
// Readers of recorded broadcasts, in the formats users keep them:
//   archive XML   <packet><thread .../><chat no date date_usec vpos mail user_id premium
//                 anonymity thread>TEXT</chat>...</packet>
//   archive JSON  {"packet": [{"thread": {...}}, {"chat": {"no": ..., "content": TEXT}}, ...]}
//                 (values given as strings or as numbers)
//   viewer log    <NiconamaComment><LiveInfo><LiveTitle/><StartTime/></LiveInfo>
//                 <PlayerStatus><Stream><StartTime/><EndTime/></Stream></PlayerStatus>
//                 <LiveCommentDataArray><chat .../>...</LiveCommentDataArray></NiconamaComment>
// The format is told from the content. Every reader streams, reading the device a piece at a
// time (a pipe works as a file does): a file of any size takes the memory of its largest kept
// element, and what is passed by (white space, comments, elements of no use) is not kept.
// Comments come one at a time; the first bad element ends the reading with its line and the
// reason (the comments before it have been handed out). Texts lose the control characters
// comment logs leave out (platform/foundation/XmlCharacters.h), whatever the format.

#include "ViewerFacts.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QIODevice;

namespace varnhold::recording {

enum class Format { Unknown, ArchiveXml, ArchiveJson, ViewerLog };
QString formatName(Format format);

// What the file says about its program (nothing, for the archive formats).
struct ProgramFacts {
    std::optional<QString> title;
    std::optional<std::int64_t> startNanos;
    std::optional<std::int64_t> endNanos;
};

struct ReadError {
    qint64 line;
    QString reason; // names the bad element
};

// The longest element the readers take (a comment's text, a start tag, a JSON packet
// element), the most attributes of an element and the deepest nesting of elements (XML) or
// of arrays and objects (JSON). Each holds while the file is read.
constexpr qsizetype kMaxElementBytes = 1 << 20;
constexpr int kMaxAttributes = 64;
constexpr int kMaxDepth = 256;

class Reader {
public:
    // `device` is open for reading and outlives the reader.
    explicit Reader(QIODevice &device);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The next comment; nullopt at the end or at the first bad element (see error()).
    std::optional<SourceComment> next();
    // Known once next() has been called.
    Format format() const;
    // What has been read so far of the program's title and times.
    const ProgramFacts &program() const;
    const std::optional<ReadError> &error() const;

    class Backend;

private:
    QIODevice &m_device;
    std::unique_ptr<Backend> m_backend;
    std::optional<ReadError> m_error;
};

// A whole pass over a recording: what a replay needs to know before it starts.
struct Summary {
    Format format = Format::Unknown;
    ProgramFacts program;
    qint64 comments = 0;
    std::optional<std::int64_t> firstNanos; // the first and the last comment's date
    std::optional<std::int64_t> lastNanos;
    std::optional<ReadError> error;
};
Summary scan(QIODevice &device);

} // namespace varnhold::recording
