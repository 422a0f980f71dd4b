#pragma once
// Japanese text into katakana readings with MeCab and the IPA dictionary.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace MeCab {
class Tagger;
}

namespace varnhold::speech {

struct Morpheme {
    std::string surface;
    std::string pronunciation; // katakana; empty when the dictionary has none
    bool spaceBefore = false; // white space in the text right before it
};

class KanaReader {
public:
    // Null (and `error` set) when no UTF-8 dictionary can be opened.
    static std::unique_ptr<KanaReader> create(std::string *error);
    ~KanaReader();

    std::vector<Morpheme> analyse(std::string_view text);
    // Every morpheme's pronunciation; one without keeps its surface, hiragana made katakana.
    std::string read(std::string_view text);

private:
    explicit KanaReader(MeCab::Tagger *tagger);

    std::unique_ptr<MeCab::Tagger> m_tagger;
    std::mutex m_mutex; // a tagger is not safe to share between threads
};

} // namespace varnhold::speech
