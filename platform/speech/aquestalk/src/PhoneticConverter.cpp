/*
 * Cuts the text at the matches of the user dictionary and sends the stretches between them to the
 * KanaReader. A morpheme that comes back without a pronunciation is spelled out through the system
 * dictionary and then character by character. The pieces go in text order into one Output, which
 * also keeps pauses from doubling, so a stretch must be read before the match that follows it is
 * appended.
 */
#include "PhoneticConverter.h"

#include "PhoneticText.h"

#include "platform/speech/aquestalk/common/Utf8.h"

namespace varnhold::aquestalk {
namespace {

// The longest key of `dictionary` that starts `text` at `pos`; its length, or 0.
std::size_t longestMatch(const Dictionary &dictionary, std::string_view text, std::size_t pos,
                         const std::string **reading)
{
    if (dictionary.readings.empty())
        return 0;
    // `pos` must not lie past the end of `text`, or the subtraction wraps.
    const std::size_t limit = std::min(dictionary.longestKey, text.size() - pos);
    // Lengths are in bytes and shrink, so "東方の" (9) is tried before "東方" (6). A length that cuts a
    // character in half finds nothing, because keys are whole UTF-8.
    for (std::size_t length = limit; length > 0; --length) {
        const auto found = dictionary.readings.find(std::string(text.substr(pos, length)));
        if (found != dictionary.readings.end()) {
            *reading = &found->second;
            return length;
        }
    }
    return 0;
}

bool isSpace(char32_t c)
{
    // U+3000 is the full-width space of Japanese text.
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\u3000';
}

} // namespace

// Collects the phonetic text and remembers whether a pause came last.
class PhoneticConverter::Output {
public:
    void append(const std::string &phonetic)
    {
        m_text += phonetic;
        m_lastIsPause = false;
    }
    void appendCharacter(char32_t c)
    {
        speech::appendUtf8(m_text, c);
        // The endings count as pauses too, so a space after "？" adds no "、".
        m_lastIsPause = c == U'、' || c == U'。' || c == U'？' || c == U'！';
    }
    // A pause between words; none at the start and none right after another one.
    void pause()
    {
        if (!m_text.empty() && !m_lastIsPause)
            appendCharacter(U'、');
    }
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
    bool m_lastIsPause = false;
};

PhoneticConverter::PhoneticConverter(Dictionary system, Dictionary user, std::unique_ptr<speech::KanaReader> reader)
    : m_system(std::move(system))
    , m_user(std::move(user))
    , m_reader(std::move(reader))
{
}

// `runStart` marks the first byte not yet read; the bytes from there to `pos` hold no match of the
// user dictionary.
std::string PhoneticConverter::convert(std::string_view text)
{
    Output out;
    std::size_t runStart = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::string *reading = nullptr;
        if (const std::size_t length = longestMatch(m_user, text, pos, &reading)) {
            readRun(text.substr(runStart, pos - runStart), out);
            out.append(*reading);
            pos += length;
            runStart = pos;
            continue;
        }
        char32_t c;
        const std::size_t length = speech::decodeUtf8(text, pos, &c);
        // Steps by whole characters so that a match starts at a character boundary; the 1 keeps
        // the loop moving if decoding fails.
        pos += length ? length : 1;
    }
    // The rest after the last match, or the whole text if there was none.
    readRun(text.substr(runStart), out);
    return out.take();
}

void PhoneticConverter::readRun(std::string_view run, Output &out)
{
    if (run.empty())
        return;
    for (const speech::Morpheme &m : m_reader->analyse(run)) {
        if (m.spaceBefore)
            out.pause();
        if (!m.pronunciation.empty())
            out.append(m.pronunciation);
        else
            spell(m.surface, out);
    }
    // MeCab drops trailing white space; it still parts this run from what follows.
    char32_t last = 0;
    // Steps back over continuation bytes (10xxxxxx) to the start of the last character: U+3000 is
    // E3 80 80, so two steps.
    std::size_t start = run.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(run[start]) & 0xC0) == 0x80)
        --start;
    if (speech::decodeUtf8(run, start, &last) && isSpace(last))
        out.pause();
}

void PhoneticConverter::spell(std::string_view surface, Output &out)
{
    for (std::size_t pos = 0; pos < surface.size();) {
        const std::string *reading = nullptr;
        // Tried before the character rules, so an entry can override them and may span several
        // characters.
        if (const std::size_t length = longestMatch(m_system, surface, pos, &reading)) {
            out.append(*reading);
            pos += length;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = speech::decodeUtf8(surface, pos, &c);
        pos += length ? length : 1;
        if (!length)
            continue;
        // Hiragana lie 0x60 below their katakana: あ U+3042 becomes ア U+30A2.
        if (speech::isHiragana(c))
            c += 0x60;
        else if (c >= U'０' && c <= U'９')
            c = c - U'０' + U'0';
        else if (c == U',' || c == U'，' || c == U'､')
            c = U'、';
        else if (c == U'.' || c == U'．' || c == U'｡')
            c = U'。';
        else if (c == U'?')
            c = U'？';
        else if (c == U'!')
            c = U'！';
        if (isSpace(c))
            out.pause();
        else if (isPhoneticCharacter(c))
            out.appendCharacter(c);
    }
}

} // namespace varnhold::aquestalk
