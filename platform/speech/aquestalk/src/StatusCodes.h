#pragma once
// The codes the C functions report; they are listed in the public headers too.

namespace varnhold::aquestalk {

enum Status : int {
    kOk = 0,
    kBadArgument = 100,
    kDoesNotFit = 101,
    kMalformedText = 102,
    kSystemDictionaryRefused = 200,
    kUserDictionaryRefused = 201,
    kAnalyserUnavailable = 202,
    kOutOfMemory = 300,
    kPhontRefused = 301,
    kSynthesisFailed = 302,
    kNothingToSay = 303,
};

} // namespace varnhold::aquestalk
