#pragma once
// Written Japanese into phonetic text: the user dictionary's forms win, MeCab reads the
// rest, and the system dictionary spells what MeCab has no reading for (Latin letters,
// symbols). What none of them can voice is left out.

#include "DictionaryImage.h"

#include "platform/speech/aquestalk/common/KanaReader.h"

#include <memory>
#include <string>
#include <string_view>

namespace varnhold::aquestalk {

class PhoneticConverter {
public:
    PhoneticConverter(Dictionary system, Dictionary user, std::unique_ptr<speech::KanaReader> reader);

    // Expects valid UTF-8.
    std::string convert(std::string_view text);

private:
    class Output;
    void readRun(std::string_view run, Output &out);
    void spell(std::string_view surface, Output &out);

    Dictionary m_system;
    Dictionary m_user;
    std::unique_ptr<speech::KanaReader> m_reader;
};

} // namespace varnhold::aquestalk
