#pragma once
// The command line of the say command:
//   say [-v VOICE] [-r RATE] [-o FILE] [-f FILE] [--] [TEXT...]
// Options end at the first word that is not one, or at "--"; every word after that is
// text, whatever it looks like. "-v ?" lists the voices.

#include <optional>
#include <string>
#include <vector>

namespace varnhold::say {

struct SayOptions {
    std::string voice; // empty: the default voice
    std::optional<double> rate; // words per minute
    std::string outputFile; // empty: no file
    std::string inputFile; // "-" is standard input
    std::vector<std::string> words; // the text, one word per argument
    bool listVoices = false;
    bool help = false;
};

struct ParseResult {
    std::optional<SayOptions> options;
    std::string error; // set when options is empty
};

ParseResult parseSayArguments(const std::vector<std::string> &arguments);

// The words joined by single spaces.
std::string joinedText(const std::vector<std::string> &words);

} // namespace varnhold::say
