/*
 * Turns the words of a command line into SayOptions or an error message. parseSayArguments walks
 * the arguments once: it finds the option in kSpellings, settles its value, then stores it through
 * one switch shared by the short and long forms. The first failure ends the parse, and its result
 * carries no options. Whatever follows the options is kept as separate words, which joinedText can
 * turn into one text.
 */
#include "SayOptions.h"

#include <cmath>
#include <cstdlib>

namespace varnhold::say {
namespace {

enum class Option { None, Voice, Rate, Output, Input, Help };

// One row holds both spellings of an option, and takesValue decides for both whether a value is
// required or refused.
struct Spelling {
    char shortName;
    const char *longName;
    Option option;
    bool takesValue;
};

constexpr Spelling kSpellings[] = {
    { 'v', "voice", Option::Voice, true },        { 'r', "rate", Option::Rate, true },
    { 'o', "output-file", Option::Output, true }, { 'f', "input-file", Option::Input, true },
    { 'h', "help", Option::Help, false },
};

// The whole text must be a finite number above zero: "180wpm" stops at the "w", "1e400" overflows
// to infinity, and both are refused. *rate is set on success alone.
bool parseRate(const std::string &text, double *rate)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value <= 0)
        return false;
    *rate = value;
    return true;
}

ParseResult failure(std::string message)
{
    return { std::nullopt, std::move(message) };
}

} // namespace

// With "-r 180 hello -v" the rate is 180 and the words are "hello" and "-v", as "hello" ends the
// options. When an option is repeated, the later value replaces the earlier one.
ParseResult parseSayArguments(const std::vector<std::string> &arguments)
{
    SayOptions options;
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string &word = arguments[i];
        // Step past the "--" itself, so that it does not become part of the text.
        if (word == "--") {
            ++i;
            break;
        }
        // An empty word or a lone "-" is text too, and the size check also makes reading word[1]
        // below valid.
        if (word.size() < 2 || word[0] != '-')
            break;

        const Spelling *spelling = nullptr;
        std::optional<std::string> value;
        if (word[1] == '-') {
            const auto equals = word.find('=');
            // For "--rate=180" equals is 6, so the name is the 4 characters from index 2 and the
            // value starts at index 7. The first "=" splits the word, so a value may contain more
            // of them.
            const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            for (const Spelling &s : kSpellings) {
                if (name == s.longName)
                    spelling = &s;
            }
            if (!spelling)
                return failure("unknown option " + word);
            if (equals != std::string::npos) {
                if (!spelling->takesValue)
                    return failure("option --" + name + " takes no value");
                value = word.substr(equals + 1);
            }
        } else {
            for (const Spelling &s : kSpellings) {
                if (word[1] == s.shortName)
                    spelling = &s;
            }
            if (!spelling)
                return failure("unknown option " + word);
            // The rest of the word is the value, as in "-r180". Short options can't be bundled:
            // "-hv" fails because -h takes no value.
            if (word.size() > 2) {
                if (!spelling->takesValue)
                    return failure("option -" + std::string(1, word[1]) + " takes no value");
                value = word.substr(2);
            }
        }
        // Tests for a missing value, not an empty one: "--voice=" has an empty value and leaves
        // the next argument alone. Otherwise the next argument is taken whatever it looks like, so
        // "-v -r" asks for a voice called "-r".
        if (spelling->takesValue && !value) {
            if (i + 1 >= arguments.size())
                return failure("option " + word + " needs a value");
            value = arguments[++i];
        }

        switch (spelling->option) {
        case Option::Voice:
            options.voice = *value;
            // Assigned each time, so a later "-v NAME" also cancels an earlier "-v ?".
            options.listVoices = *value == "?";
            break;
        case Option::Rate:
            // emplace() puts a 0 in place for parseRate to overwrite; on failure the options are
            // dropped, so that 0 does not get out.
            if (!parseRate(*value, &options.rate.emplace()))
                return failure("the rate must be a positive number of words per minute, not \"" + *value + "\"");
            break;
        case Option::Output:
            if (value->empty())
                return failure("the output file name is empty");
            options.outputFile = *value;
            break;
        case Option::Input:
            if (value->empty())
                return failure("the input file name is empty");
            options.inputFile = *value;
            break;
        case Option::Help:
            options.help = true;
            break;
        case Option::None:
            break;
        }
    }
    options.words.assign(arguments.begin() + std::ptrdiff_t(i), arguments.end());
    return { std::move(options), {} };
}

// The space depends on the text so far, not on the position: empty words at the start add nothing,
// while one further on still adds its space.
std::string joinedText(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &w : words) {
        if (!text.empty())
            text += ' ';
        text += w;
    }
    return text;
}

} // namespace varnhold::say
