// The converter and the synthesiser through their C functions, on the dictionary images
// and phonts the build makes.

#include "AqKanji2Koe.h"
#include "AquesTalk2.h"
#include "DictionaryImage.h"
#include "Phont.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace varnhold::aquestalk;

namespace {

// The environment variable wins over the folder compiled in. A file that cannot be opened gives an
// empty array, which callers check before they use the data.
QByteArray builtResource(const char *name)
{
    const QString folder = qEnvironmentVariable("VARNHOLD_BUILD_DIR", QStringLiteral(VARNHOLD_TEST_BUILD_DIR))
        + QStringLiteral("/share/aquestalk/");
    QFile file(folder + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A unique_ptr to void cannot delete by itself. With this deleter the handle is released even when
// an ASSERT leaves the test early.
struct ConverterDeleter {
    void operator()(void *handle) const { AqKanji2Koe_Release(handle); }
};
using Converter = std::unique_ptr<void, ConverterDeleter>;

// Owns one result of the synthesiser. `size` is the length of the image when `data` is set and the
// error code when it is null; freeing null is allowed. A copy would free the image twice, so it is
// handed round in a unique_ptr.
struct Wave {
    unsigned char *data = nullptr;
    int size = 0;
    ~Wave() { AquesTalk2_FreeWave(data); }
};

// The returned pointer is never null; whether the synthesis worked shows in its `data`.
std::unique_ptr<Wave> synthesize(const char *koe, int speed, void *phont)
{
    auto wave = std::make_unique<Wave>();
    wave->data = AquesTalk2_Synthe_Utf8(koe, speed, &wave->size, phont);
    return wave;
}

// The samples of a WAV image, decoded by libsndfile from memory.
struct Decoded {
    bool ok = false;
    int sampleRate = 0;
    std::vector<short> samples;
};

// Reads the image with a library independent of makeWaveImage, so a wrong header shows up here.
// `ok` stays false when the image cannot be opened or is not mono.
Decoded decodeWave(const unsigned char *data, int size)
{
    // Stands in for an open file. libsndfile takes plain function pointers, so the lambdas capture
    // nothing and get this through their void pointer.
    struct Cursor {
        const unsigned char *data;
        sf_count_t size;
        sf_count_t pos;
    } cursor { data, size, 0 };
    // The write callback stays null, as the image is opened for reading only.
    SF_VIRTUAL_IO io {};
    io.get_filelen = [](void *c) { return static_cast<Cursor *>(c)->size; };
    io.seek = [](sf_count_t offset, int whence, void *c) {
        auto *cur = static_cast<Cursor *>(c);
        cur->pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? cur->pos + offset : cur->size + offset;
        return cur->pos;
    };
    io.read = [](void *ptr, sf_count_t count, void *c) {
        auto *cur = static_cast<Cursor *>(c);
        // Cuts a read at the end of the image: with 100 bytes, position 90 and a request for 64,
        // it gives 10. Past the end it gives 0 instead of a negative count.
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, cur->size - cur->pos));
        std::memcpy(ptr, cur->data + cur->pos, size_t(n));
        cur->pos += n;
        return n;
    };
    io.tell = [](void *c) { return static_cast<Cursor *>(c)->pos; };
    SF_INFO info {};
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, &cursor);
    Decoded decoded;
    if (!file)
        return decoded;
    // sf_read_short counts single samples, not frames, hence the product with the channels.
    decoded.samples.resize(size_t(info.frames * info.channels));
    sf_read_short(file, decoded.samples.data(), sf_count_t(decoded.samples.size()));
    sf_close(file);
    decoded.ok = info.channels == 1;
    decoded.sampleRate = info.samplerate;
    return decoded;
}

// Loudness as a share of full scale: a constant 3277 gives about 0.1. No samples give 0, so an
// empty decode fails the loudness checks instead of dividing by zero.
double rms(const std::vector<short> &samples)
{
    double sum = 0;
    for (short s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size())) / 32768.0;
}

// The median fundamental frequency of the voiced frames, by autocorrelation.
double medianPitch(const std::vector<short> &samples, int sampleRate)
{
    const size_t frame = 1024;
    // The lags searched cover 500 Hz down to 60 Hz; at 22050 Hz that is 44 to 367 samples.
    const int minLag = sampleRate / 500, maxLag = sampleRate / 60;
    std::vector<double> pitches;
    // Frames overlap by half. The bound includes `maxLag` because the shifted copy of a frame
    // reads that far beyond it.
    for (size_t start = 0; start + frame + size_t(maxLag) < samples.size(); start += frame / 2) {
        double energy = 0;
        for (size_t i = 0; i < frame; ++i)
            energy += double(samples[start + i]) * samples[start + i];
        // Skips frames whose RMS is below 1000 of 32768, such as silence. This also keeps `energy`
        // above zero for the division below.
        if (energy / frame < 1000.0 * 1000.0)
            continue;
        double best = 0;
        int bestLag = 0;
        for (int lag = minLag; lag <= maxLag; ++lag) {
            double sum = 0;
            for (size_t i = 0; i < frame; ++i)
                sum += double(samples[start + i]) * samples[start + i + size_t(lag)];
            // Dividing by the frame's energy makes the score independent of loudness. A tie keeps
            // the shorter lag, that is, the higher pitch.
            if (sum / energy > best)
                best = sum / energy, bestLag = lag;
        }
        // Weakly periodic frames are dropped. A score above 0.5 also means that `bestLag` was set,
        // so the division is by a real lag.
        if (best > 0.5)
            pitches.push_back(double(sampleRate) / bestLag);
    }
    if (pitches.empty())
        return 0;
    std::sort(pitches.begin(), pitches.end());
    // The median keeps a few frames with a wrong octave from moving the result; with an even count
    // it is the upper of the two middle values.
    return pitches[pitches.size() / 2];
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value; a failed encoding
// is recorded and gives an empty string.
std::string dictionaryImage(DictionaryKind kind, const std::map<std::string, std::string> &entries)
{
    std::string error;
    auto image = encodeDictionary(kind, entries, &error);
    EXPECT_TRUE(image) << error;
    return image.value_or(std::string());
}

// Makes the checksum match again after a test changed an image.
void resealed(std::string &image)
{
    // The same FNV-1a as in ByteOrder.h, over the bytes after the 20-byte header, stored
    // little-endian at offset 16. Without it, a changed image would be refused for its checksum
    // before the check under test is reached.
    std::uint32_t hash = 2166136261u;
    for (size_t i = 20; i < image.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(image[i])) * 16777619u;
    for (int i = 0; i < 4; ++i)
        image[16 + size_t(i)] = char((hash >> (8 * i)) & 0xFF);
}

// Gives each test a fresh converter over the dictionary images from the build.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        systemDict = builtResource("aqdic.bin");
        userDict = builtResource("aq_user.dic");
        // A fatal failure in SetUp makes googletest skip the test body, so the tests do not run
        // with a null converter.
        ASSERT_FALSE(systemDict.isEmpty()) << "the dictionary images are not built";
        ASSERT_FALSE(userDict.isEmpty());
        // Starts at a value that is not a status, so the 0 expected below must have been written
        // by the call.
        int error = -1;
        converter.reset(AqKanji2Koe_Create_Ptr(systemDict.constData(), userDict.constData(), &error));
        ASSERT_TRUE(converter);
        EXPECT_EQ(error, 0);
    }
    // Without `status` the call is expected to succeed; with it the caller judges the result.
    std::string convert(const std::string &text, int bufferSize = 8192, int *status = nullptr)
    {
        // Filled with 'x', so an empty result shows that the function wrote the terminator itself.
        std::vector<char> koe(size_t(std::max(bufferSize, 1)), 'x');
        const int result = AqKanji2Koe_Convert(converter.get(), text.c_str(), koe.data(), bufferSize);
        if (status)
            *status = result;
        else
            EXPECT_EQ(result, 0) << text;
        return std::string(koe.data());
    }

    QByteArray systemDict;
    QByteArray userDict;
    Converter converter;
};

} // namespace

TEST_F(ConverterTest, ReadsTextIntoPhoneticKana)
{
    struct Case {
        const char *text;
        const char *phonetic;
    };
    const Case cases[] = {
        // MeCab's pronunciation, not the kanji.
        { "今日は東方の配信です", "キョーワトーホーノハイシンデス" },
        { "こんにちは", "コンニチワ" },
        // The user dictionary wins over the spelling of the letters.
        { "www", "ワラワラ" },
        { "初見です", "ショケンデス" },
        // Latin letters MeCab has no reading for come from the system dictionary.
        { "ABC", "エービーシー" },
        // Digits stay digits for the synthesiser to read as a number.
        { "2024年", "2024ネン" },
        // White space is a pause; punctuation is kept, in its full-width form.
        { "はい いいえ", "ハイ、イーエ" },
        { "本当?", "ホントー？" },
        // What nothing can voice is left out.
        { "🎉", "" },
        { "", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.text), c.phonetic) << c.text;
}

TEST_F(ConverterTest, ResultMustFitTheCallersBuffer)
{
    const std::string text = "今日は東方の配信です";
    const std::string phonetic = convert(text);
    // The smallest buffer that works: the bytes of the text and its NUL. The two calls below test
    // both sides of that limit.
    const int needed = int(phonetic.size()) + 1;

    int status = -1;
    EXPECT_EQ(convert(text, needed, &status), phonetic);
    EXPECT_EQ(status, 0);

    EXPECT_EQ(convert(text, needed - 1, &status), "") << "a result that does not fit leaves an empty text";
    EXPECT_NE(status, 0);

    // A long comment against the engine's fixed buffer.
    std::string longText;
    // Ends at 1500 copies, 9000 bytes. At 12 bytes for each "トーホー" the reading comes to about
    // 18000, well over 8192.
    while (longText.size() < 9000)
        longText += "東方";
    convert(longText, 8192, &status);
    EXPECT_NE(status, 0);

    char koe[16] = "unchanged";
    // A size of 0 is refused before anything is written. The null handle in the next call is
    // noticed after the buffer has been emptied, which the STREQ confirms.
    EXPECT_NE(AqKanji2Koe_Convert(converter.get(), "東方", koe, 0), 0);
    EXPECT_NE(AqKanji2Koe_Convert(nullptr, "東方", koe, sizeof koe), 0);
    EXPECT_STREQ(koe, "");
    // The bytes FF and FE never occur in UTF-8.
    EXPECT_NE(AqKanji2Koe_Convert(converter.get(), "\xff\xfe", koe, sizeof koe), 0);
}

TEST(ConverterImages, UserEntriesComeBeforeTheAnalyser)
{
    // An image without entries is valid: just the 20-byte header, which is the smallest size the
    // decoder accepts.
    const std::string system = dictionaryImage(DictionaryKind::System, {});
    const std::string user
        = dictionaryImage(DictionaryKind::User, { { "東方", "ヒガシカタ" }, { "東方の", "アズマノ" } });
    int error = -1;
    Converter converter(AqKanji2Koe_Create_Ptr(system.c_str(), user.c_str(), &error));
    ASSERT_TRUE(converter);
    char koe[256];
    // The longest written form at a position wins.
    ASSERT_EQ(AqKanji2Koe_Convert(converter.get(), "東方の配信、東方", koe, sizeof koe), 0);
    EXPECT_STREQ(koe, "アズマノハイシン、ヒガシカタ");

    // Either image may be left out.
    Converter withoutImages(AqKanji2Koe_Create_Ptr(nullptr, nullptr, &error));
    ASSERT_TRUE(withoutImages);
    // With both dictionaries empty, this reading comes from MeCab alone.
    ASSERT_EQ(AqKanji2Koe_Convert(withoutImages.get(), "東方", koe, sizeof koe), 0);
    EXPECT_STREQ(koe, "トーホー");
}

TEST(ConverterImages, RefusedImageGivesNoConverter)
{
    const std::string good = dictionaryImage(DictionaryKind::System, { { "A", "エー" }, { "B", "ビー" } });
    const std::string user = dictionaryImage(DictionaryKind::User, { { "東方", "トーホー" } });
    std::string flipped = good;
    // Changes one bit inside the last reading and leaves the checksum as it was.
    flipped[flipped.size() - 2] ^= 0x01;
    std::string longer = good + "extra";
    // Bytes after the last entry, counted in the header's size.
    std::string grown = good + "xyz";
    // The two entries take 11 bytes each, so the size goes from 42 to 45 and fits in the low byte.
    // With the checksum renewed, the image fails because bytes are left after the last entry.
    grown[8] = char(grown[8] + 3);
    resealed(grown);
    // A reading in plain letters.
    std::string notPhonetic = good;
    // Six bytes replace the six of "エー", so the lengths still hold and the refusal comes from the
    // phonetic check.
    notPhonetic.replace(notPhonetic.find("エー"), 6, "abcdef");
    resealed(notPhonetic);
    struct Case {
        const char *what;
        std::string system;
        std::string user;
    };
    // The header checks stop the short cases: after the bare magic the padding gives a size of 0,
    // below 20, and in the corrupt user image the letters after the magic read as a size far above
    // the limit.
    const Case cases[] = {
        { "empty system image", "", user },
        { "random bytes", "this is not a dictionary at all", user },
        { "magic only", "VHAQSYS1", user },
        { "user image in the system slot", user, user },
        { "flipped byte", flipped, user },
        { "size beyond the entries", grown, user },
        { "reading not phonetic", notPhonetic, user },
        { "corrupt user image", good, "VHAQUSR1garbage" },
    };
    // The images are handed over without a length, as a whole file read into memory is: zero
    // bytes after each short case keep the header reads inside the buffer.
    const auto padded = [](std::string image) { return image + std::string(64, '\0'); };
    for (const Case &c : cases) {
        // Starts at 0, so that a refusal must store a code.
        int error = 0;
        const std::string system = padded(c.system), userImage = padded(c.user);
        Converter converter(AqKanji2Koe_Create_Ptr(system.c_str(), userImage.c_str(), &error));
        EXPECT_FALSE(converter) << c.what;
        EXPECT_NE(error, 0) << c.what;
    }
    // Bytes after the declared end are not the image's; it stays usable.
    int error = 0;
    Converter converter(AqKanji2Koe_Create_Ptr(longer.c_str(), user.c_str(), &error));
    EXPECT_TRUE(converter);
}

TEST(Synthesis, NormalTextGivesAPlayableWave)
{
    auto wave = synthesize("キョーワトーホーノハイシンデス", 100, nullptr);
    ASSERT_TRUE(wave->data) << "error " << wave->size;
    EXPECT_GT(wave->size, 1010);
    EXPECT_EQ(std::memcmp(wave->data, "RIFF", 4), 0);
    const Decoded decoded = decodeWave(wave->data, wave->size);
    ASSERT_TRUE(decoded.ok);
    // Samples divided by the rate give seconds. Together with the loudness check this rules out a
    // well-formed but nearly empty or silent wave.
    EXPECT_GT(double(decoded.samples.size()) / decoded.sampleRate, 0.5);
    EXPECT_GT(rms(decoded.samples), 0.02);
}

TEST(Synthesis, PhontsAndSpeedShapeTheVoice)
{
    // The order matters: the comparisons below go by index. The arrays are not const because the C
    // function takes the phont as a plain void pointer.
    QByteArray phonts[] = { builtResource("f1.phont"), builtResource("f2.phont"), builtResource("m1.phont") };
    std::vector<double> pitches;
    for (QByteArray &phont : phonts) {
        ASSERT_FALSE(phont.isEmpty());
        auto wave = synthesize("コンニチワ", 100, phont.data());
        ASSERT_TRUE(wave->data) << "error " << wave->size;
        const Decoded decoded = decodeWave(wave->data, wave->size);
        EXPECT_GT(rms(decoded.samples), 0.02);
        pitches.push_back(medianPitch(decoded.samples, decoded.sampleRate));
    }
    // The female phonts speak higher than the male one.
    EXPECT_GT(pitches[0], pitches[2] * 1.3);
    EXPECT_GT(pitches[1], pitches[0]);

    auto normal = synthesize("キョーワトーホーノハイシンデス", 100, phonts[0].data());
    auto fast = synthesize("キョーワトーホーノハイシンデス", 200, phonts[0].data());
    ASSERT_TRUE(normal->data && fast->data);
    // Twice the speed should take about half the time. The bounds are wide because pauses and
    // sounds need not shrink evenly, and the 44-byte header hardly counts.
    const double ratio = double(fast->size) / normal->size;
    EXPECT_GT(ratio, 0.35);
    EXPECT_LT(ratio, 0.7);
}

TEST(Synthesis, RefusesWhatItCannotSpeak)
{
    std::string error;
    std::string badPhont = encodePhont(Phont {}, &error).value();
    // Byte 20 lies in the padding of the voice name, after "ja" and its NUL. The name would still
    // read the same, so the checksum is what catches the change.
    badPhont[20] ^= 0x40;
    struct Case {
        const char *what;
        const char *koe;
        int speed;
        void *phont;
    };
    // C3 opens a two-byte sequence and 28 cannot continue it, hence not UTF-8. The "f1" case is
    // shorter than a phont, but the magic comparison stops at its first byte.
    const Case cases[] = {
        { "no text", nullptr, 100, nullptr },
        { "empty text", "", 100, nullptr },
        { "zero speed", "コンニチワ", 0, nullptr },
        { "negative speed", "コンニチワ", -100, nullptr },
        { "not UTF-8", "\xc3\x28", 100, nullptr },
        { "damaged phont", "コンニチワ", 100, badPhont.data() },
        { "not a phont", "コンニチワ", 100, const_cast<char *>("f1") },
    };
    for (const Case &c : cases) {
        auto wave = synthesize(c.koe, c.speed, c.phont);
        EXPECT_EQ(wave->data, nullptr) << c.what;
        EXPECT_GT(wave->size, 0) << c.what << ": an error code is a positive number";
    }
    // There is nowhere to put an error code here, so null is the whole answer.
    EXPECT_EQ(AquesTalk2_Synthe_Utf8("コンニチワ", 100, nullptr, nullptr), nullptr);
}

// espeak-ng keeps global state; callers on several threads must each still get a whole,
// sound utterance. (Its output varies by a few samples from call to call, so sizes are
// compared with a margin.)
TEST(Synthesis, ConcurrentCallersEachGetAWholeUtterance)
{
    const QByteArray phont = builtResource("m1.phont");
    // Made before the threads start, as the size the concurrent results are measured against.
    auto reference = synthesize("ハイシンデス", 100, const_cast<char *>(phont.constData()));
    ASSERT_TRUE(reference->data);
    const double expectedSize = reference->size;
    // One counter for each thread, so the threads write to different elements and need no lock.
    std::vector<int> whole(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                auto wave = synthesize("ハイシンデス", 100, const_cast<char *>(phont.constData()));
                // A missing or oddly sized wave is left uncounted, and the total at the end shows
                // it.
                if (!wave->data || std::abs(wave->size - expectedSize) > expectedSize * 0.05)
                    continue;
                const Decoded decoded = decodeWave(wave->data, wave->size);
                if (decoded.ok && rms(decoded.samples) > 0.02)
                    ++whole[size_t(t)];
            }
        });
    }
    // The counters may be read only after the threads have ended.
    for (auto &thread : threads)
        thread.join();
    // Four threads with three whole utterances each.
    EXPECT_EQ(whole, std::vector<int>(4, 3));
}
