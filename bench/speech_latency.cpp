// Time from an engine's speech(...) call to the start of playback, for a ten-word sentence,
// on a private PulseAudio server. The rest of each call (the playback itself) is not counted.

#include "PulseAudioFixture.h"
#include "SpeechAppleVoice.h"
#include "SpeechAquesTalk.h"
#include "SpeechSettings.h"
#include "TestServices.h"

#include <varnhold/audio/AudioDeviceSource.h>
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ProcessLauncher.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/speech/SpeechPlatform.h>
#include <varnhold/time/RealClock.h>

#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <atomic>
#include <chrono>

using namespace varnhold;

namespace {

// Every iteration speaks this same sentence with both engines, so the two benchmarks' figures
// compare like with like.
const QString kSentence = QStringLiteral("今日は東方の配信です、皆さん最後までゆっくり楽しんでいってくださいね");

// State shared by both benchmarks: the onStart hook writes started and measure() reads it back.
// Members are destroyed in reverse order of declaration, so server, declared first, outlives the
// services and the sound factory that use it. The hook captures this, so a Rig must stay at one
// address.
struct Rig {
    Rig()
    {
        QString error;
        // A failed start is only remembered here; each benchmark checks serverUp and skips itself.
        serverUp = server.start(&error);
        sounds = makePulseSoundPlayerFactory();
        sounds->onStart = [this](const std::optional<QString> &, double, double, const std::optional<QString> &) {
            started = std::chrono::steady_clock::now();
        };
        test.extra.sounds = sounds;
        test.extra.audioDevices = makePulseAudioDeviceSource();
        test.extra.processes = makeRealProcessLauncher();
        const QString source = QStringLiteral(VARNHOLD_TEST_SOURCE_DIR);
        // A defaults file that cannot be read registers nothing, and the official voice can then
        // come out as an empty string.
        if (const auto defaults
            = readPropertyListFile(source + QStringLiteral("/speech/resources/SpeechDefaults.plist")))
            test.defaults->registerDefaults(defaults->toMap());
        test.defaults->setDouble(0.5, PrefKeyOutputVolume);
        bundle = Bundle::open(QStringLiteral(VARNHOLD_TEST_BUILD_DIR) + QStringLiteral("/plugins/Speech.plugin"));
    }
    PluginServices services() const
    {
        // The engines get the test services with the clock swapped for a RealClock, since the
        // latency is measured in real time.
        PluginServices s = test.services();
        s.clock = clock;
        return s;
    }

    varnhold::testkit::PulseAudioServer server;
    bool serverUp = false;
    varnhold::testkit::TestServices test;
    std::shared_ptr<RealClock> clock = std::make_shared<RealClock>();
    std::shared_ptr<SoundPlayerFactory> sounds;
    std::shared_ptr<Bundle> bundle;
    std::chrono::steady_clock::time_point started;
};

Rig &rig()
{
    // Built on first use, which is the guard at the top of each benchmark, so the setup falls
    // outside the timed calls.
    static Rig instance;
    return instance;
}

void measure(benchmark::State &state, SpeechTask &engine, const QString &voice)
{
    for (auto _ : state) {
        // The zero time point marks "not started yet"; without this reset, a silent call would
        // pass the check below with the previous iteration's start.
        rig().started = {};
        const auto before = std::chrono::steady_clock::now();
        engine.speech(kSentence, voice, false);
        if (rig().started == std::chrono::steady_clock::time_point()) {
            state.SkipWithError("nothing was played");
            return;
        }
        // Only the span up to the hook is reported: a call made at 0 s that starts playing at 0.12
        // s and returns at 3 s counts as 120 ms.
        state.SetIterationTime(std::chrono::duration<double>(rig().started - before).count());
    }
}

void BM_AppleVoiceToPlayback(benchmark::State &state)
{
    if (!rig().serverUp || !rig().bundle || !QFileInfo(speechCommandPath()).isExecutable()) {
        state.SkipWithError("needs the private PulseAudio server, the built bundle and the say command");
        return;
    }
    auto engine = std::make_shared<SpeechAppleVoice>(rig().bundle, rig().services());
    measure(state, *engine, rig().test.defaults->stringForKey(PrefKeyOfficialVoice).value_or(QString()));
}

void BM_AquesTalkToPlayback(benchmark::State &state)
{
    if (!rig().serverUp || !rig().bundle) {
        state.SkipWithError("needs the private PulseAudio server and the built bundle");
        return;
    }
    auto engine = std::make_shared<SpeechAquesTalk>(rig().bundle, rig().services());
    if (!engine->hasConverter()) {
        state.SkipWithError("the bundle has no AquesTalk dictionaries");
        return;
    }
    measure(state, *engine, QStringLiteral("f1"));
}

} // namespace

// The count is fixed because the library otherwise repeats until enough manual time adds up, and
// each short latency also costs a whole playback.
BENCHMARK(BM_AppleVoiceToPlayback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AquesTalkToPlayback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
