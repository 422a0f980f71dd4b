/*
 * Reads Japanese text as katakana by running MeCab over it and taking each morpheme's
 * pronunciation from its dictionary entry. Creation hands out a reader only once the dictionary
 * has proved to be UTF-8, so the analysis can pass text and results through without conversion.
 * Reading a text is an analysis whose morphemes are joined into one string.
 */
#include "KanaReader.h"

#include "Utf8.h"

#include <mecab.h>

#include <filesystem>

namespace varnhold::speech {
namespace {

// The pronunciation is the ninth field of an IPA dictionary entry. Fields holding a comma
// are quoted.
std::string pronunciationField(const char *feature)
{
    if (!feature)
        return {};
    std::vector<std::string> fields(1);
    bool quoted = false;
    // Quotes switch the meaning of a comma and are dropped themselves: a,"b,c",d gives the three
    // fields a then b,c then d.
    for (const char *p = feature; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += *p;
        }
    }
    // The size test comes first, as an entry may have fewer than nine fields.
    if (fields.size() < 9 || fields[8] == "*" || !isKatakanaText(fields[8]))
        return {};
    return fields[8];
}

bool isUtf8Charset(const char *charset)
{
    if (!charset)
        return false;
    std::string name;
    for (const char *p = charset; *p; ++p) {
        // Setting bit 0x20 lowers ASCII letters and leaves digits alone, so "UTF-8" and "utf_8"
        // both become "utf8".
        if (*p != '-' && *p != '_')
            name += char(*p | 0x20);
    }
    return name == "utf8";
}

} // namespace

KanaReader::KanaReader(MeCab::Tagger *tagger)
    : m_tagger(tagger)
{
}

// Defined here, where MeCab::Tagger is a complete type; the header only declares it, and
// unique_ptr must be able to delete it.
KanaReader::~KanaReader() = default;

std::unique_ptr<KanaReader> KanaReader::create(std::string *error)
{
    // Debian's default dictionary may be an EUC-JP one; the UTF-8 IPA dictionary is asked for first.
    static const char *const kIpadicUtf8 = "/var/lib/mecab/dic/ipadic-utf8";
    MeCab::Tagger *tagger = nullptr;
    std::error_code ignored;
    if (std::filesystem::is_directory(kIpadicUtf8, ignored)) {
        char program[] = "mecab", option[] = "-d";
        std::string folder = kIpadicUtf8;
        char *argv[] = { program, option, folder.data(), nullptr };
        tagger = MeCab::createTagger(3, argv);
    }
    // Reached when the folder is missing and also when opening it failed; MeCab then picks its
    // configured dictionary, whose charset is checked below.
    if (!tagger) {
        char program[] = "mecab";
        char *argv[] = { program, nullptr };
        tagger = MeCab::createTagger(1, argv);
    }
    if (!tagger) {
        if (error)
            *error = std::string("MeCab cannot start: ") + MeCab::getLastError();
        return nullptr;
    }
    const MeCab::DictionaryInfo *info = tagger->dictionary_info();
    if (!info || !isUtf8Charset(info->charset)) {
        delete tagger;
        if (error)
            *error = "MeCab's dictionary is not a UTF-8 one (install mecab-ipadic-utf8)";
        return nullptr;
    }
    return std::unique_ptr<KanaReader>(new KanaReader(tagger));
}

std::vector<Morpheme> KanaReader::analyse(std::string_view text)
{
    std::vector<Morpheme> morphemes;
    if (text.empty())
        return morphemes;
    // The nodes belong to the tagger and the next parse reuses them, so the lock covers the whole
    // walk and not just the parse.
    std::lock_guard lock(m_mutex);
    for (const MeCab::Node *node = m_tagger->parseToNode(text.data(), text.size()); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        Morpheme morpheme;
        morpheme.surface.assign(node->surface, node->length);
        morpheme.pronunciation = pronunciationField(node->feature);
        // `rlength` counts the white space before the surface too: a three-byte kana after one
        // space has rlength 4 and length 3.
        morpheme.spaceBefore = node->rlength > node->length;
        morphemes.push_back(std::move(morpheme));
    }
    return morphemes;
}

std::string KanaReader::read(std::string_view text)
{
    std::string out;
    for (const Morpheme &m : analyse(text)) {
        if (m.spaceBefore && !out.empty())
            out += ' ';
        out += m.pronunciation.empty() ? hiraganaToKatakana(m.surface) : m.pronunciation;
    }
    return out;
}

} // namespace varnhold::speech
