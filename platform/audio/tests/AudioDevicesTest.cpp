/*
 * Checks the map from device names to device UIDs that CreateAudoiDeviceDict builds for a scope.
 * Plain tests feed it a fixed list, a missing list or an unreachable server; the fixture's tests
 * ask a PulseAudio test server for real sinks and sources. Throughout, no map at all means the
 * devices could not be read, while an empty map means that none fitted the scope.
 */
#include "PulseAudioFixture.h"
#include <varnhold/AudioDevices.h>

#include <QTemporaryDir>

#include <future>

using namespace varnhold;
using varnhold::testkit::PulseAudioServer;

namespace {

// A device list as a platform could report it, for the cases a real server cannot produce.
class ListedDevices final : public AudioDeviceSource {
public:
    explicit ListedDevices(std::optional<std::vector<AudioDeviceRecord>> devices)
        : m_devices(std::move(devices))
    {
    }
    // The scope is ignored: the same records come back for whatever is asked.
    std::optional<std::vector<AudioDeviceRecord>> devices(std::uint32_t) const override { return m_devices; }

private:
    std::optional<std::vector<AudioDeviceRecord>> m_devices;
};

class AudioDeviceMapTest : public varnhold::testkit::PulseAudioFixture { };

} // namespace

TEST(AudioDeviceScope, FourCharacterCodes)
{
    // The four characters are packed with the first in the highest byte: 'o' is 0x6f, 'u' 0x75,
    // 't' 0x74 and 'p' 0x70.
    EXPECT_EQ(kAudioDevicePropertyScopeOutput, 0x6f757470u);
    EXPECT_EQ(kAudioDevicePropertyScopeInput, 0x696e7074u);
}

TEST(AudioDeviceMap, KeepsOnlyReadableDevicesWithStreams)
{
    const auto q = [](const char *s) { return std::optional<QString>(QString::fromLatin1(s)); };
    // Three of the eight records survive. A missing name, a missing UID, an unknown stream state
    // and a device without streams each drop one. The second "Speakers" loses to the first, so
    // uid-5 is absent, while an empty name is still a readable name and keeps uid-7.
    const ListedDevices source(std::vector<AudioDeviceRecord> {
        { q("Speakers"), q("uid-1"), true },
        { std::nullopt, q("uid-no-name"), true },
        { q("No UID"), std::nullopt, true },
        { q("Unknown streams"), q("uid-3"), std::nullopt },
        { q("Microphone"), q("uid-4"), false },
        { q("Speakers"), q("uid-5"), true },
        { q("USB Audio"), q("uid-6"), true },
        { q(""), q("uid-7"), true },
    });
    const auto map = CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, source);
    ASSERT_TRUE(map.has_value());
    const AudioDeviceMap expected { { "Speakers", "uid-1" }, { "USB Audio", "uid-6" }, { "", "uid-7" } };
    EXPECT_EQ(*map, expected);
}

TEST(AudioDeviceMap, UnreadableListGivesNone)
{
    EXPECT_FALSE(CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, ListedDevices(std::nullopt)).has_value());
    // A null source has to give the same answer as a source that cannot list its devices.
    EXPECT_FALSE(
        CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, std::shared_ptr<AudioDeviceSource>()).has_value());
}

TEST(AudioDeviceMap, NoServerGivesNone)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // The new temporary folder holds no such socket, so the connection has nothing to reach.
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("nobody-listens")).toUtf8());
    const auto map = CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput);
    // A null array means the variable was unset before, which is not the same as set but empty. It
    // is put back because later tests in this process read it too.
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
    EXPECT_FALSE(map.has_value());
}

TEST_F(AudioDeviceMapTest, OutputScopeListsSinksFirstOfSameNameWins)
{
    const auto map = CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput);
    ASSERT_TRUE(map.has_value());
    const AudioDeviceMap expected { { "Speakers", PulseAudioServer::kSpeakers },
                                    { "Headphones", PulseAudioServer::kHeadphones } };
    EXPECT_EQ(*map, expected);
}

TEST_F(AudioDeviceMapTest, InputScopeListsSourcesButNotMonitors)
{
    const auto map = CreateAudoiDeviceDict(kAudioDevicePropertyScopeInput);
    ASSERT_TRUE(map.has_value());
    const AudioDeviceMap expected { { "Microphone", PulseAudioServer::kMicrophone } };
    EXPECT_EQ(*map, expected);
}

TEST_F(AudioDeviceMapTest, OtherScopesFindNoStreams)
{
    // A scope that is neither input nor output is no failure: the map is there, but empty.
    const auto map = CreateAudoiDeviceDict(fourCharCode("glob"));
    ASSERT_TRUE(map.has_value());
    EXPECT_TRUE(map->empty());
}

TEST_F(AudioDeviceMapTest, CallableFromManyThreadsAtOnce)
{
    std::vector<std::future<std::optional<AudioDeviceMap>>> calls;
    for (int i = 0; i < 6; ++i)
        calls.push_back(
            std::async(std::launch::async, [] { return CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput); }));
    for (auto &call : calls) {
        const auto map = call.get();
        ASSERT_TRUE(map.has_value());
        EXPECT_EQ(map->size(), 2u);
    }
}
