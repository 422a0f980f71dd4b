// Time from starting `say` (no -o: it plays) to its first sound reaching the default null
// sink of a private PulseAudio server, read from the sink's monitor, against the same engine
// pipeline put together by hand, for a Japanese voice and an English one. The two are run
// in turn within each iteration, the order swapped every time; "ratio" is the median of
// say's times over the median of the pipeline's.
//
// The pipeline by hand is espeak-ng playing on its own audio output, fed by `mecab -Oyomi`
// for Japanese:
//   mecab -Oyomi | espeak-ng -v ja+f3 -s 175 -p 62        (Hikari; the range stays espeak-ng's)
//   espeak-ng -v en-us -s 175 -p 50 TEXT                  (Morgan)
// `espeak-ng --stdout | paplay` (or `pacat --file-format=wav`) reached its first sound as
// soon, within the noise of this machine; the one with a process fewer is kept. The processes
// are started directly (no shell); the text goes into mecab's standard input.

#include "Median.h"
#include "PulseAudioFixture.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;
using varnhold::testkit::PulseAudioServer;
using varnhold::testkit::SinkRecording;

namespace {

// About 120 characters each.
const std::string kJapanese = "今日は東方の配信です、皆さん最後までゆっくり楽しんでいってくださいね。"
                              "初見の方もいらっしゃいませ、コメントはお気軽にどうぞ。"
                              "本日は新作の体験版を最初から遊んでいきます、難易度はノーマルです。"
                              "途中で休憩を挟みますので、飲み物を準備して下さい。";
const std::string kEnglish = "Welcome back to the stream, everyone. Today we play the new demo from the very start, "
                             "so grab a drink, sit back and relax.";

constexpr double kLoud = 0.01; // the null sink passes digital silence as exact zeros

std::string sayPath()
{
    return VARNHOLD_TEST_BUILD_DIR "/libexec/say";
}

using Command = std::vector<std::string>;

// The processes of one run, each reading the one before it; the first reads `input`.
struct Pipeline {
    std::vector<pid_t> pids;

    bool start(const std::vector<Command> &commands, const std::string &input)
    {
        int previous = -1;
        int feed = -1;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            int in = previous;
            if (i == 0) {
                int fds[2];
                if (pipe2(fds, O_CLOEXEC) != 0)
                    return false;
                in = fds[0];
                feed = fds[1];
            }
            int next[2] = { -1, -1 };
            const bool last = i + 1 == commands.size();
            if (!last && pipe2(next, O_CLOEXEC) != 0)
                return false;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
            if (!last)
                posix_spawn_file_actions_adddup2(&actions, next[1], STDOUT_FILENO);
            else
                posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            std::vector<char *> argv;
            for (const std::string &word : commands[i])
                argv.push_back(const_cast<char *>(word.c_str()));
            argv.push_back(nullptr);
            pid_t pid = -1;
            const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            close(in);
            if (!last)
                close(next[1]);
            if (failed != 0)
                return false;
            pids.push_back(pid);
            previous = next[0];
        }
        const bool written = write(feed, input.data(), input.size()) == ssize_t(input.size());
        close(feed);
        return written;
    }

    // The sound is not waited for: the first of it is all that is measured.
    ~Pipeline()
    {
        for (const pid_t pid : pids)
            kill(pid, SIGTERM);
        for (const pid_t pid : pids)
            waitpid(pid, nullptr, 0);
    }
};

struct Rig {
    Rig()
    {
        serverUp = server.start();
        if (!serverUp)
            return;
        // One recording for every run: while it lasts the null sink renders in short blocks.
        // Without a listener it renders two seconds ahead at a time, and a sound would wait
        // out that block; the first one after the recording starts is let pass here.
        recording = server.record(QString::fromLatin1(PulseAudioServer::kSpeakers), 2ms);
        serverUp = recording->ok();
        std::this_thread::sleep_for(2500ms);
    }
    PulseAudioServer server;
    bool serverUp = false;
    std::unique_ptr<SinkRecording> recording;
};

Rig &rig()
{
    static Rig instance;
    return instance;
}

// Seconds from starting the commands to their first sound at the sink.
std::optional<double> firstSound(const std::vector<Command> &commands, const std::string &input)
{
    // Whatever the last run left in the sink has passed by now.
    std::this_thread::sleep_for(50ms);
    const std::size_t from = rig().recording->recordedSamples();
    const auto before = std::chrono::steady_clock::now();
    Pipeline pipeline;
    if (!pipeline.start(commands, input))
        return std::nullopt;
    const auto arrived = rig().recording->waitForPeakArrival(kLoud, 10s, from);
    if (!arrived)
        return std::nullopt;
    return std::chrono::duration<double>(*arrived - before).count();
}

void measure(benchmark::State &state, const std::vector<Command> &say, const std::vector<Command> &byHand,
             const std::string &handInput)
{
    if (!rig().serverUp || !QFileInfo(QString::fromStdString(sayPath())).isExecutable()) {
        state.SkipWithError("needs the private PulseAudio server and the say command");
        return;
    }
    std::vector<double> sayTimes, handTimes;
    bool sayFirst = false;
    for (auto _ : state) {
        std::optional<double> sayTime, handTime;
        if (sayFirst)
            sayTime = firstSound(say, {});
        handTime = firstSound(byHand, handInput);
        if (!sayFirst)
            sayTime = firstSound(say, {});
        sayFirst = !sayFirst;
        if (!sayTime || !handTime) {
            state.SkipWithError(!sayTime ? "say played nothing" : "the pipeline by hand played nothing");
            return;
        }
        sayTimes.push_back(*sayTime);
        handTimes.push_back(*handTime);
        state.SetIterationTime(*sayTime);
    }
    state.counters["say_ms"] = median(sayTimes) * 1e3;
    state.counters["by_hand_ms"] = median(handTimes) * 1e3;
    state.counters["ratio"] = median(sayTimes) / median(handTimes);
}

void BM_SayJapaneseToFirstSound(benchmark::State &state)
{
    measure(state, { { sayPath(), "-v", "Hikari", kJapanese } },
            { { "mecab", "-Oyomi" }, { "espeak-ng", "-v", "ja+f3", "-s", "175", "-p", "62" } }, kJapanese + "\n");
}

void BM_SayEnglishToFirstSound(benchmark::State &state)
{
    measure(state, { { sayPath(), "-v", "Morgan", kEnglish } },
            { { "espeak-ng", "-v", "en-us", "-s", "175", "-p", "50", kEnglish } }, {});
}

} // namespace

BENCHMARK(BM_SayJapaneseToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_SayEnglishToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

BENCHMARK_MAIN();
