#include "RecordingReader.h"

#include "Script.h"
#include "SourceLimits.h"

#include <varnhold/foundation/XmlCharacters.h>
#include <varnhold/time/Clock.h>

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace varnhold::recording {

QString formatName(Format format)
{
    switch (format) {
    case Format::ArchiveXml:
        return QStringLiteral("archive XML");
    case Format::ArchiveJson:
        return QStringLiteral("archive JSON");
    case Format::ViewerLog:
        return QStringLiteral("viewer log");
    case Format::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

namespace {

struct Bad {
    qint64 line;
    QString reason;
};

constexpr std::int64_t kEarliestSeconds = limits::kEarliestNanos / kNanosPerSecond;
constexpr std::int64_t kLatestSeconds = limits::kLatestNanos / kNanosPerSecond;

// A field of a comment as text; nullopt when the comment does not have it. Throws a reason
// when the field is there but of the wrong kind.
using Field = std::function<std::optional<QString>(const char *name)>;

std::optional<std::int64_t> whole(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// A whole number from `minimum` to `maximum`; nullopt when the field is absent.
std::optional<std::int64_t> wholeField(const Field &field, const char *name, std::int64_t minimum, std::int64_t maximum)
{
    const std::optional<QString> text = field(name);
    if (!text)
        return std::nullopt;
    const std::optional<std::int64_t> value = whole(*text);
    if (!value || *value < minimum || *value > maximum)
        throw QStringLiteral("\"%1\" must be a whole number from %2 to %3, not \"%4\"")
            .arg(QLatin1String(name))
            .arg(minimum)
            .arg(maximum)
            .arg(text->left(40));
    return value;
}

SourceComment chatFrom(const Field &field, QString text)
{
    SourceComment c;
    const auto no = wholeField(field, "no", 0, limits::kMaxWholeNumber);
    if (!no)
        throw QStringLiteral("\"no\" is missing");
    c.no = quint64(*no);
    const auto date = wholeField(field, "date", kEarliestSeconds, kLatestSeconds);
    if (!date)
        throw QStringLiteral("\"date\" is missing");
    const auto usec = wholeField(field, "date_usec", 0, 999'999);
    c.dateNanos = *date * kNanosPerSecond + usec.value_or(0) * 1000;
    c.mail = withoutControlCharacters(field("mail").value_or(QString()));
    c.userId = field("user_id");
    if (c.userId)
        c.userId = withoutControlCharacters(*c.userId);
    if (c.userId && c.userId->isEmpty())
        c.userId.reset();
    c.premium = wholeField(field, "premium", -limits::kMaxWholeNumber, limits::kMaxWholeNumber).value_or(0);
    c.anonymity = wholeField(field, "anonymity", -limits::kMaxWholeNumber, limits::kMaxWholeNumber).value_or(0) != 0;
    c.text = withoutControlCharacters(text);
    return c;
}

// Seconds since 1970 in an element's text; nullopt for an empty element.
std::optional<std::int64_t> secondsText(const QString &text, const QString &element)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto nanos = script::decimalSecondsToNanos(trimmed.toLatin1());
    if (!nanos || *nanos < limits::kEarliestNanos || *nanos > limits::kLatestNanos)
        throw QStringLiteral("<%1> must hold seconds since 1970, not \"%2\"").arg(element, trimmed.left(40));
    return nanos;
}

// JSON strings cannot hold raw control characters, raw tabs included (QJsonDocument takes
// them all the same): they are left out. Escaped ones go through the cleaning every text
// gets, which keeps a tab.
QByteArray withoutRawControls(const QByteArray &json)
{
    if (std::none_of(json.begin(), json.end(), [](char c) { return uchar(c) < 0x20 && c != '\n' && c != '\r'; }))
        return json;
    QByteArray out;
    out.reserve(json.size());
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString && uchar(c) < 0x20)
            continue;
        out += c;
        if (inString && c == '\\' && i + 1 < json.size()) {
            out += json[++i];
        } else if (c == '"') {
            inString = !inString;
        }
    }
    return out;
}

} // namespace

class Reader::Backend {
public:
    virtual ~Backend() = default;
    virtual std::optional<SourceComment> next() = 0; // throws Bad
    Format format = Format::Unknown;
    ProgramFacts program;
};

namespace {

// QXmlStreamReader holds a whole token (a text run, a comment, a start tag with all its
// attributes, which it compares with each other) and grows its stack with every element
// still open, so it is fed through this filter a piece at a time. The filter bounds every
// start tag (kMaxElementBytes, kMaxAttributes) and every other piece of markup, and cuts
// long text runs, comments and CDATA sections into pieces of about kPieceBytes that mean
// the same: an empty comment between two parts of a text, a comment or a CDATA section
// closed and opened again. Nothing is dropped, so the reader's lines stay the file's.
class XmlFeed {
public:
    explicit XmlFeed(QIODevice &device)
        : m_device(device)
    {
    }

    // The next piece for QXmlStreamReader::addData; empty at the end of the file. A bound
    // broken is thrown once everything before the markup breaking it has been handed out.
    QByteArray next()
    {
        if (m_refusal)
            throw *m_refusal;
        QByteArray out;
        out.reserve(kPieceBytes + 16);
        while (out.size() < kPieceBytes) {
            if (m_pos == m_input.size() && !refill())
                break;
            if (!bulk(out) && !step(out))
                break;
        }
        // An empty piece would say the file has ended.
        if (out.isEmpty() && m_refusal)
            throw *m_refusal;
        return out;
    }

private:
    static constexpr qsizetype kPieceBytes = 64 * 1024;
    enum class State { Text, Open, Tag, Quoted, EndTag, Bang, Declaration, Instruction, Comment, CData };

    bool refill()
    {
        m_input = m_device.read(kPieceBytes);
        m_pos = 0;
        if (m_input.isEmpty()) {
            if (!m_device.atEnd())
                throw Bad { m_line, QStringLiteral("cannot read: %1").arg(m_device.errorString()) };
            return false;
        }
        if (m_first) {
            m_first = false;
            // Text is cut between characters; outside UTF-8 only before bytes every
            // ASCII-based encoding keeps for single characters.
            const QByteArray head = m_input.left(m_input.indexOf("?>")).toLower();
            const qsizetype at = head.startsWith("<?xml") ? head.indexOf("encoding") : -1;
            if (at >= 0) {
                const QByteArray rest = head.mid(at + 8).trimmed();
                m_utf8 = rest.startsWith("=") && rest.mid(1).trimmed().mid(1).startsWith("utf-8");
            }
        }
        return true;
    }

    // Takes the bytes of a text, a comment, a CDATA section or an attribute's value that need
    // no look of their own (up to markup, a reference, the closing quote or where a bound or
    // a cut may come) at once; false when there are none.
    bool bulk(QByteArray &out)
    {
        const bool quoted = m_state == State::Quoted;
        if (m_reference || (m_state != State::Text && m_state != State::Comment && m_state != State::CData && !quoted))
            return false;
        const qsizetype room = quoted ? kMaxElementBytes - m_markupBytes
                                      : std::min<qsizetype>(kPieceBytes - out.size(), kPieceBytes - m_run) - 1;
        const char *from = m_input.constData() + m_pos;
        const qsizetype available = std::min(m_input.size() - m_pos, room);
        qsizetype n = 0;
        if (quoted) {
            while (n < available && from[n] != m_quote)
                ++n;
            m_markupBytes += n;
        } else if (m_state == State::Text) {
            while (n < available && from[n] != '<' && from[n] != '&')
                ++n;
        } else {
            while (n < available && from[n] != '>')
                ++n;
        }
        if (n == 0)
            return false;
        out.append(from, n);
        m_line += std::count(from, from + n, '\n');
        m_run += n;
        m_previous2 = n > 1 ? from[n - 2] : m_previous;
        m_previous = from[n - 1];
        m_pos += n;
        return true;
    }

    // Takes one byte into `out`; false, leaving it, once it breaks a bound.
    bool step(QByteArray &out)
    {
        const char c = m_input[m_pos];
        switch (m_state) {
        case State::Text:
            if (c == '<') {
                m_state = State::Open;
                m_markupLine = m_line;
                m_markupBytes = 0;
                m_name.clear();
                m_attributes = 0;
                m_brackets = 0;
            } else if (m_run >= kPieceBytes && splitsBefore(c)) {
                out += "<!---->";
                m_run = 0;
            }
            m_reference = c == '&' || (m_reference && c != ';');
            break;
        case State::Open:
            m_state = c == '/' ? State::EndTag : c == '!' ? State::Bang : c == '?' ? State::Instruction : State::Tag;
            m_inName = true;
            m_bang.clear();
            if (m_state == State::Tag)
                m_name += c;
            break;
        case State::Tag:
        case State::EndTag:
            if (m_inName && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'))
                m_inName = false;
            if (m_inName && m_name.size() < 200)
                m_name += c;
            if (c == '>') {
                m_state = State::Text;
            } else if (m_state == State::Tag && (c == '"' || c == '\'')) {
                m_quote = c;
                m_state = State::Quoted;
            } else if (m_state == State::Tag && c == '=' && ++m_attributes > kMaxAttributes) {
                return refuse(QStringLiteral("it has more than %1 attributes").arg(kMaxAttributes));
            }
            break;
        case State::Quoted:
            if (c == m_quote) {
                m_quote = 0;
                m_state = State::Tag;
            }
            break;
        case State::Bang:
            // <!-- -->, <![CDATA[ ]]> or a declaration (<!DOCTYPE ...>), told by how it begins.
            m_bang += c;
            if (m_bang == "--")
                m_state = State::Comment;
            else if (m_bang == "[CDATA[")
                m_state = State::CData;
            else if (!QByteArrayView("[CDATA[").startsWith(m_bang) && !QByteArrayView("--").startsWith(m_bang))
                m_state = State::Declaration;
            m_run = 0;
            if (m_state != State::Declaration)
                break;
            [[fallthrough]];
        case State::Declaration:
            if (m_quote) {
                if (c == m_quote)
                    m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '[') {
                ++m_brackets;
            } else if (c == ']') {
                --m_brackets;
            } else if (c == '>' && m_brackets <= 0) {
                m_state = State::Text;
            }
            break;
        case State::Instruction:
            if (c == '>' && m_previous == '?' && m_markupBytes > 1)
                m_state = State::Text;
            break;
        case State::Comment:
            if (c == '>' && m_previous == '-' && m_previous2 == '-' && m_run > 0) {
                m_state = State::Text;
            } else if (m_run >= kPieceBytes && m_previous != '-' && c != '-' && splitsBefore(c)) {
                out += "--><!--";
                m_run = 0;
            }
            break;
        case State::CData:
            if (c == '>' && m_previous == ']' && m_previous2 == ']') {
                m_state = State::Text;
            } else if (m_run >= kPieceBytes && m_previous != ']' && c != ']' && splitsBefore(c)) {
                out += "]]><![CDATA[";
                m_run = 0;
            }
            break;
        }
        const bool inMarkup = m_state != State::Text && m_state != State::Comment && m_state != State::CData;
        if (inMarkup && ++m_markupBytes > kMaxElementBytes)
            return refuse(QStringLiteral("it is longer than %1 bytes").arg(kMaxElementBytes));
        if (m_state == State::Text && c == '>')
            m_run = 0;
        else
            ++m_run;
        out += c;
        ++m_pos;
        m_previous2 = m_previous;
        m_previous = c;
        if (c == '\n')
            ++m_line;
        return true;
    }

    // Whether a run may be cut before `c`: never inside a character, a reference or a CR LF.
    bool splitsBefore(char c) const
    {
        const uchar u = uchar(c);
        if (m_reference || (c == '\n' && m_previous == '\r'))
            return false;
        return u < 0x40 || (m_utf8 && (u & 0xC0) != 0x80);
    }

    bool refuse(const QString &reason)
    {
        QString what = QStringLiteral("markup");
        if (m_state == State::Tag || m_state == State::Quoted)
            what = QStringLiteral("<%1>").arg(QString::fromUtf8(m_name));
        else if (m_state == State::EndTag)
            what = QStringLiteral("</%1>").arg(QString::fromUtf8(m_name));
        m_refusal
            = Bad { m_markupLine, QStringLiteral("%1 begun at line %2: %3").arg(what).arg(m_markupLine).arg(reason) };
        return false;
    }

    QIODevice &m_device;
    QByteArray m_input;
    qsizetype m_pos = 0;
    bool m_first = true;
    bool m_utf8 = true;
    qint64 m_line = 1;
    State m_state = State::Text;
    char m_previous = 0;
    char m_previous2 = 0;
    char m_quote = 0;
    int m_brackets = 0;
    bool m_reference = false;
    bool m_inName = false;
    qint64 m_run = 0; // bytes since the last cut, in a text, comment or CDATA section
    qint64 m_markupLine = 1;
    qint64 m_markupBytes = 0;
    QByteArray m_name;
    QByteArray m_bang;
    int m_attributes = 0;
    std::optional<Bad> m_refusal;
};

class XmlBackend final : public Reader::Backend {
public:
    explicit XmlBackend(QIODevice &device)
        : m_feed(device)
    {
    }

    std::optional<SourceComment> next() override
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = read();
            if (token == QXmlStreamReader::EndDocument)
                return std::nullopt;
            if (token == QXmlStreamReader::EndElement) {
                if (m_open.size() == 1)
                    m_inArray = false;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QString &name = m_open.back().name;
            const qsizetype depth = m_open.size();
            if (depth == 1) {
                if (name == QLatin1String("packet"))
                    format = Format::ArchiveXml;
                else if (name == QLatin1String("NiconamaComment"))
                    format = Format::ViewerLog;
                else
                    throw Bad { m_xml.lineNumber(),
                                QStringLiteral("unknown root element <%1>: a recorded broadcast is a <packet> "
                                               "or a <NiconamaComment>")
                                    .arg(name) };
                continue;
            }
            const bool chatHere = (format == Format::ArchiveXml && depth == 2)
                || (format == Format::ViewerLog && m_inArray && depth == 3);
            if (chatHere && name == QLatin1String("chat"))
                return readChat();
            if (format == Format::ViewerLog && depth == 2) {
                if (name == QLatin1String("LiveCommentDataArray")) {
                    m_inArray = true;
                    continue;
                }
                if (name == QLatin1String("LiveInfo") || name == QLatin1String("PlayerStatus")) {
                    readProgram(name == QLatin1String("LiveInfo"));
                    continue;
                }
            }
            skipElement();
        }
    }

private:
    struct Open {
        QString name;
        qint64 line;
    };

    // The next token, fed from the file as the reader needs it; keeps the open elements.
    QXmlStreamReader::TokenType read()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_fedAll) {
                const QByteArray piece = m_feed.next();
                if (piece.isEmpty())
                    m_fedAll = true;
                // Said after the last piece: the reader then tells the end of the document.
                m_xml.addData(piece);
                continue;
            }
            checkXml();
            if (token == QXmlStreamReader::StartElement) {
                if (m_open.size() >= kMaxDepth)
                    throw Bad { m_xml.lineNumber(),
                                QStringLiteral("<%1> begun at line %2 is nested deeper than %3 levels")
                                    .arg(m_xml.name().toString())
                                    .arg(m_xml.lineNumber())
                                    .arg(kMaxDepth) };
                m_open.push_back({ m_xml.name().toString(), m_xml.lineNumber() });
            } else if (token == QXmlStreamReader::EndElement) {
                m_open.pop_back();
            }
            return token;
        }
    }

    void checkXml()
    {
        if (!m_xml.hasError())
            return;
        QString where = QStringLiteral("broken XML");
        if (!m_open.empty())
            where += QStringLiteral(" in <%1> begun at line %2").arg(m_open.back().name).arg(m_open.back().line);
        throw Bad { m_xml.lineNumber(), QStringLiteral("%1: %2").arg(where, m_xml.errorString()) };
    }

    // Passes the open element by, keeping nothing of it.
    void skipElement()
    {
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = read();
            depth += token == QXmlStreamReader::StartElement ? 1 : token == QXmlStreamReader::EndElement ? -1 : 0;
        }
    }

    // The open element's text (comments and instructions left out), refused once it is
    // longer than kMaxElementBytes; an element inside is broken XML.
    QString elementText()
    {
        const Open open = m_open.back();
        QString text;
        for (;;) {
            const QXmlStreamReader::TokenType token = read();
            if (token == QXmlStreamReader::EndElement)
                return text;
            if (token == QXmlStreamReader::StartElement)
                throw Bad { m_xml.lineNumber(),
                            QStringLiteral("broken XML in <%1> begun at line %2: Expected character data.")
                                .arg(open.name)
                                .arg(open.line) };
            if (token == QXmlStreamReader::Characters) {
                text += m_xml.text();
                if (text.size() * qsizetype(sizeof(QChar)) > kMaxElementBytes)
                    badElement(open, QStringLiteral("the text is longer than %1 bytes").arg(kMaxElementBytes));
            }
        }
    }

    [[noreturn]] void badElement(const Open &open, const QString &reason)
    {
        throw Bad { open.line, QStringLiteral("<%1> begun at line %2: %3").arg(open.name).arg(open.line).arg(reason) };
    }

    SourceComment readChat()
    {
        const Open open = m_open.back();
        const QXmlStreamAttributes attributes = m_xml.attributes();
        const QString text = elementText();
        try {
            return chatFrom(
                [&attributes](const char *name) -> std::optional<QString> {
                    const QLatin1String key(name);
                    if (!attributes.hasAttribute(key))
                        return std::nullopt;
                    return attributes.value(key).toString();
                },
                text);
        } catch (const QString &reason) {
            badElement(open, reason);
        }
    }

    // The next child of the open element, opened; false at the element's end.
    bool nextChild()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = read();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement)
                return false;
        }
    }

    // <LiveInfo> (`liveInfo`) or <PlayerStatus>: the program's title and times.
    void readProgram(bool liveInfo)
    {
        while (nextChild()) {
            const Open open = m_open.back();
            if (liveInfo && open.name == QLatin1String("LiveTitle")) {
                program.title = elementText();
            } else if (liveInfo && open.name == QLatin1String("StartTime")) {
                m_liveInfoStart = seconds(open, elementText());
                if (!m_streamStart)
                    program.startNanos = m_liveInfoStart;
            } else if (!liveInfo && open.name == QLatin1String("Stream")) {
                readStream();
            } else {
                skipElement();
            }
        }
    }

    void readStream()
    {
        while (nextChild()) {
            const Open open = m_open.back();
            if (open.name == QLatin1String("StartTime")) {
                m_streamStart = seconds(open, elementText());
                program.startNanos = m_streamStart ? m_streamStart : m_liveInfoStart;
            } else if (open.name == QLatin1String("EndTime")) {
                program.endNanos = seconds(open, elementText());
            } else {
                skipElement();
            }
        }
    }

    std::optional<std::int64_t> seconds(const Open &open, const QString &text)
    {
        try {
            return secondsText(text, open.name);
        } catch (const QString &reason) {
            badElement(open, reason);
        }
    }

    XmlFeed m_feed;
    bool m_fedAll = false;
    QXmlStreamReader m_xml;
    std::vector<Open> m_open;
    bool m_inArray = false;
    std::optional<std::int64_t> m_liveInfoStart;
    std::optional<std::int64_t> m_streamStart;
};

// {"packet": [element, ...]} read one element at a time: a small tokenizer cuts out each
// element of the array and QJsonDocument parses it alone.
class JsonBackend final : public Reader::Backend {
public:
    explicit JsonBackend(QIODevice &device)
        : m_device(device)
    {
        format = Format::ArchiveJson;
    }

    std::optional<SourceComment> next() override
    {
        for (;;) {
            switch (m_state) {
            case State::Start:
                if (peek() == 0xEF) // a UTF-8 byte order mark
                    for (int i = 0; i < 3; ++i)
                        take();
                if (skipSpace() != '{')
                    throw Bad { m_line,
                                QStringLiteral("not a recorded broadcast: JSON must be an object "
                                               "{\"packet\": [...]}") };
                take();
                m_state = State::Key;
                break;
            case State::Key: {
                if (skipSpace() == '}') {
                    take();
                    if (skipSpace() != kEnd)
                        throw Bad { m_line, QStringLiteral("text after the end of the JSON object") };
                    if (!m_sawPacket)
                        throw Bad { m_line, QStringLiteral("not a recorded broadcast: no \"packet\" array") };
                    m_state = State::Done;
                    break;
                }
                const qint64 line = m_line;
                const QByteArray key = cutValue(true);
                const QJsonDocument parsed = QJsonDocument::fromJson('[' + key + ']');
                if (!key.startsWith('"') || !parsed.isArray())
                    throw Bad { line, QStringLiteral("broken JSON: a key must be a string") };
                if (skipSpace() != ':')
                    throw Bad { m_line, QStringLiteral("broken JSON: \":\" expected after a key") };
                take();
                if (parsed.array().at(0).toString() == QLatin1String("packet")) {
                    // Readers differ on which of two they take: refused rather than both played.
                    if (m_sawPacket)
                        throw Bad { line, QStringLiteral("a second \"packet\" array: a recording holds one") };
                    if (skipSpace() != '[')
                        throw Bad { m_line, QStringLiteral("\"packet\" must be an array") };
                    take();
                    m_sawPacket = true;
                    m_state = State::Element;
                } else {
                    skipSpace();
                    cutValue(false);
                    m_state = State::AfterValue;
                }
                break;
            }
            case State::AfterValue: {
                const int c = skipSpace();
                if (c == ',') {
                    take();
                    m_state = State::Key;
                } else if (c == '}') {
                    m_state = State::Key; // ends there
                } else {
                    throw Bad { m_line, QStringLiteral("broken JSON: \",\" or \"}\" expected") };
                }
                break;
            }
            case State::Element: {
                if (skipSpace() == ']') {
                    take();
                    m_state = State::AfterValue;
                    break;
                }
                ++m_elements;
                const qint64 line = m_line;
                const QByteArray element = cutValue(true);
                m_state = State::AfterElement;
                if (std::optional<SourceComment> comment = parseElement(element, line))
                    return comment;
                break;
            }
            case State::AfterElement: {
                const int c = skipSpace();
                if (c == ',') {
                    take();
                    m_state = State::Element;
                } else if (c == ']') {
                    m_state = State::Element;
                } else {
                    throw Bad {
                        m_line,
                        QStringLiteral("broken JSON after packet element %1: \",\" or \"]\" expected").arg(m_elements)
                    };
                }
                break;
            }
            case State::Done:
                return std::nullopt;
            }
        }
    }

private:
    enum class State { Start, Key, AfterValue, Element, AfterElement, Done };
    static constexpr int kEnd = -1;

    std::optional<SourceComment> parseElement(const QByteArray &element, qint64 line)
    {
        const QString where = QStringLiteral("packet element %1 begun at line %2").arg(m_elements).arg(line);
        if (!element.startsWith('{'))
            throw Bad { line, QStringLiteral("%1 must be an object").arg(where) };
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(withoutRawControls(element), &error);
        if (error.error != QJsonParseError::NoError)
            throw Bad { line, QStringLiteral("broken JSON in %1: %2").arg(where, error.errorString()) };
        if (!doc.isObject())
            throw Bad { line, QStringLiteral("%1 must be an object").arg(where) };
        const QJsonValue chat = doc.object().value(QLatin1String("chat"));
        if (chat.isUndefined())
            return std::nullopt; // "thread" and the like
        if (!chat.isObject())
            throw Bad { line, QStringLiteral("%1: \"chat\" must be an object").arg(where) };
        const QJsonObject object = chat.toObject();
        const Field field = [&object](const char *name) -> std::optional<QString> {
            const QJsonValue value = object.value(QLatin1String(name));
            if (value.isUndefined() || value.isNull())
                return std::nullopt;
            if (value.isString())
                return value.toString();
            if (value.isDouble()) {
                const double d = value.toDouble();
                if (d == std::floor(d) && std::fabs(d) <= double(limits::kMaxWholeNumber))
                    return QString::number(qlonglong(d));
                return QString::number(d, 'g', 17);
            }
            throw QStringLiteral("\"%1\" must be a string or a number").arg(QLatin1String(name));
        };
        try {
            return chatFrom(field, field("content").value_or(QString()));
        } catch (const QString &reason) {
            throw Bad { line, QStringLiteral("\"chat\" in %1: %2").arg(where, reason) };
        }
    }

    // The next byte without taking it; kEnd at the end of the file.
    int peek()
    {
        if (m_pos == m_buffer.size()) {
            if (m_capturing)
                m_capture += QByteArrayView(m_buffer).sliced(m_captureFrom);
            m_captureFrom = 0;
            m_buffer = m_device.read(64 * 1024);
            m_pos = 0;
            if (m_buffer.isEmpty()) {
                if (!m_device.atEnd())
                    throw Bad { m_line, QStringLiteral("cannot read: %1").arg(m_device.errorString()) };
                return kEnd;
            }
        }
        return uchar(m_buffer[m_pos]);
    }

    int take()
    {
        const int c = peek();
        if (c == kEnd)
            return c;
        ++m_pos;
        ++m_consumed;
        if (c == '\n')
            ++m_line;
        return c;
    }

    int skipSpace()
    {
        for (;;) {
            const int c = peek();
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return c;
            take();
        }
    }

    // Takes one JSON value (a string, a number, a literal, an object or an array), its text
    // returned when `keep`; well-formedness inside is left to QJsonDocument.
    QByteArray cutValue(bool keep)
    {
        const qint64 line = m_line;
        if (keep) {
            m_capture.clear();
            m_capturing = true;
            m_captureFrom = m_pos;
        }
        int depth = 0;
        bool inString = false;
        const qint64 start = m_consumed;
        for (;;) {
            const int c = peek();
            if (c == kEnd) {
                m_capturing = false;
                throw Bad { line,
                            QStringLiteral("broken JSON: the file ends inside %1")
                                .arg(
                                    m_state == State::Element
                                        ? QStringLiteral("packet element %1 begun at line %2").arg(m_elements).arg(line)
                                        : QStringLiteral("a value begun at line %1").arg(line)) };
            }
            if (keep && m_consumed - start > kMaxElementBytes)
                throw Bad { line,
                            QStringLiteral("%1 begun at line %2 is longer than %3 bytes")
                                .arg(m_state == State::Element ? QStringLiteral("packet element %1").arg(m_elements)
                                                               : QStringLiteral("a key"))
                                .arg(line)
                                .arg(kMaxElementBytes) };
            if (inString) {
                take();
                if (c == '\\')
                    take();
                else if (c == '"')
                    inString = false;
                if (!inString && depth == 0)
                    break;
                continue;
            }
            if (c == '"') {
                inString = true;
                take();
                continue;
            }
            if (c == '{' || c == '[') {
                if (++depth > kMaxDepth)
                    throw Bad { line,
                                QStringLiteral("%1 begun at line %2 is nested deeper than %3 levels")
                                    .arg(m_state == State::Element ? QStringLiteral("packet element %1").arg(m_elements)
                                                                   : QStringLiteral("a value"))
                                    .arg(line)
                                    .arg(kMaxDepth) };
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break; // the end of a scalar inside its container
                --depth;
                if (depth == 0) {
                    take();
                    break;
                }
            } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':')) {
                break;
            }
            take();
        }
        if (m_consumed == start)
            throw Bad { line, QStringLiteral("broken JSON: a value expected") };
        if (!keep)
            return {};
        m_capturing = false;
        QByteArray value = m_capture;
        value += QByteArrayView(m_buffer).sliced(m_captureFrom, m_pos - m_captureFrom);
        m_capture.clear();
        return value;
    }

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_line = 1;
    qint64 m_consumed = 0;
    // The part of a kept value that was in earlier buffers.
    bool m_capturing = false;
    QByteArray m_capture;
    qsizetype m_captureFrom = 0;
    State m_state = State::Start;
    bool m_sawPacket = false;
    qint64 m_elements = 0;
};

} // namespace

Reader::Reader(QIODevice &device)
    : m_device(device)
{
}

Reader::~Reader() = default;

Format Reader::format() const
{
    return m_backend ? m_backend->format : Format::Unknown;
}

const ProgramFacts &Reader::program() const
{
    static const ProgramFacts none;
    return m_backend ? m_backend->program : none;
}

const std::optional<ReadError> &Reader::error() const
{
    return m_error;
}

std::optional<SourceComment> Reader::next()
{
    if (m_error)
        return std::nullopt;
    try {
        if (!m_backend) {
            // The first byte that is not a byte order mark or white space tells the format.
            const QByteArray head = m_device.peek(4096);
            qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
            qint64 line = 1;
            while (i < head.size() && QByteArrayView(" \t\r\n").contains(head[i]))
                line += head[i++] == '\n';
            if (i < head.size() && head[i] == '<')
                m_backend = std::make_unique<XmlBackend>(m_device);
            else if (i < head.size() && head[i] == '{')
                m_backend = std::make_unique<JsonBackend>(m_device);
            else if (i == head.size() && head.size() < 4096)
                throw Bad { line, QStringLiteral("the file is empty: not a recorded broadcast") };
            else
                throw Bad { line, QStringLiteral("not a recorded broadcast (neither XML nor JSON)") };
        }
        return m_backend->next();
    } catch (const Bad &bad) {
        m_error = ReadError { bad.line, bad.reason };
        return std::nullopt;
    }
}

Summary scan(QIODevice &device)
{
    Summary summary;
    Reader reader(device);
    while (const std::optional<SourceComment> comment = reader.next()) {
        ++summary.comments;
        if (!summary.firstNanos)
            summary.firstNanos = comment->dateNanos;
        summary.lastNanos = comment->dateNanos;
    }
    summary.format = reader.format();
    summary.program = reader.program();
    summary.error = reader.error();
    return summary;
}

} // namespace varnhold::recording
