// The command line: what is an option and what is text.

#include "SayOptions.h"

#include <gtest/gtest.h>

using namespace varnhold::say;

namespace {

using Words = std::vector<std::string>;

} // namespace

TEST(SayOptions, OptionsAndText)
{
    // What the parser should make of `arguments`. A `rate` of 0 stands for no -r at all.
    struct Case {
        Words arguments;
        std::string voice;
        double rate;
        std::string output;
        Words words;
    };
    // Values may be separate ("-v Hikari"), attached ("-vSora") or, for long names, follow "=" or
    // the next space. In the last case the first "--" ends the options and the second is text.
    const Case cases[] = {
        { { "-v", "Hikari", "-r", "200", "-o", "appleVoice.aiff", "今日は" },
          "Hikari",
          200,
          "appleVoice.aiff",
          { "今日は" } },
        { { "-vSora", "-r180.5", "-oout.aiff", "a", "b" }, "Sora", 180.5, "out.aiff", { "a", "b" } },
        { { "--voice=Sora", "--rate", "90", "--output-file=o.wav", "x" }, "Sora", 90, "o.wav", { "x" } },
        // After "--", and after the first word of text, nothing is an option.
        { { "-o", "f.aiff", "--", "-o/tmp/other", "-v" }, "", 0, "f.aiff", { "-o/tmp/other", "-v" } },
        { { "-o", "f.aiff", "text", "-r", "300" }, "", 0, "f.aiff", { "text", "-r", "300" } },
        // The engine's guard: a leading space keeps a comment text.
        { { "-v", "Hikari", "-r", "200", "-o", "f.aiff", " -ofoo" }, "Hikari", 200, "f.aiff", { " -ofoo" } },
        { { "-o", "f.aiff", "-" }, "", 0, "f.aiff", { "-" } },
        { { "-o", "f.aiff", "--", "--" }, "", 0, "f.aiff", { "--" } },
    };
    for (const Case &c : cases) {
        const ParseResult result = parseSayArguments(c.arguments);
        // Has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(result.options) << c.arguments.front() << ": " << result.error;
        EXPECT_EQ(result.options->voice, c.voice);
        // 0 cannot be mistaken for a given rate, since the parser refuses "-r 0".
        EXPECT_EQ(result.options->rate.value_or(0), c.rate);
        EXPECT_EQ(result.options->outputFile, c.output);
        EXPECT_EQ(result.options->words, c.words);
        EXPECT_FALSE(result.options->listVoices);
    }
}

// "?" is an ordinary value of the voice option, so each way of giving that option must turn on the
// listing, with no text needed.
TEST(SayOptions, VoiceListing)
{
    for (const Words &arguments : { Words { "-v", "?" }, Words { "-v?" }, Words { "--voice=?" } }) {
        const ParseResult result = parseSayArguments(arguments);
        ASSERT_TRUE(result.options);
        EXPECT_TRUE(result.options->listVoices);
    }
}

TEST(SayOptions, MistakesAreReported)
{
    struct Case {
        Words arguments;
        const char *message;
    };
    // "-5" after -r is taken as its value, not as an option, and is then refused as a rate. "nan"
    // needs care: no comparison with it is true, so a check for `rate <= 0` alone would let it
    // through to the rounding in main.cpp.
    const Case cases[] = {
        { { "-x", "text" }, "unknown option -x" },
        { { "--colour=red" }, "unknown option --colour=red" },
        { { "-v" }, "needs a value" },
        { { "-o", "f.aiff", "-r" }, "needs a value" },
        { { "-r", "fast", "x" }, "rate" },
        { { "-r", "0", "x" }, "rate" },
        { { "-r", "-5", "x" }, "rate" },
        { { "-r", "nan", "x" }, "rate" },
        { { "-o", "", "x" }, "empty" },
        { { "--help=yes" }, "takes no value" },
    };
    for (const Case &c : cases) {
        const ParseResult result = parseSayArguments(c.arguments);
        EXPECT_FALSE(result.options) << c.arguments.front();
        // Only a part of the message is compared, so its wording around that part may change.
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
}
