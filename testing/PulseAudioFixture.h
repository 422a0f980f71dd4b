#pragma once
// A private PulseAudio server for one test suite, with null sinks only, on a socket in a
// temporary runtime folder: no system daemon is needed or touched, and it runs as root.
// While it runs, PULSE_SERVER points at it, so libpulse in this process finds it.
//
//   Sinks (system order): kSpeakers "Speakers" (the default), kHeadphones "Headphones",
//   kSpeakersTwin "Speakers" (a second device of the same name); source kMicrophone
//   "Microphone" (input only).
//
// Use: derive the test fixture from PulseAudioFixture (one server per suite), or own a
// PulseAudioServer. Needs the target PkgConfig::PULSE_SIMPLE linked into the test.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/types.h>

struct pa_simple;

namespace varnhold::testkit {

class SinkRecording {
public:
    // Records the monitor of `sinkName` from the moment the constructor returns, a chunk of
    // `fragment` at a time (a short one tells more closely when a sound arrived).
    SinkRecording(const QString &server, const QString &sinkName,
                  std::chrono::milliseconds fragment = std::chrono::milliseconds(20));
    ~SinkRecording();
    SinkRecording(const SinkRecording &) = delete;
    SinkRecording &operator=(const SinkRecording &) = delete;

    bool ok() const { return m_ok; }
    // Stops recording; samples are mono, 16 kHz, in -1..1.
    std::vector<float> stop();
    // Waits until what was recorded so far peaks above `level`, at most `bound`; false when it
    // did not (or the recording ended). A sink holds its sound for a while before the monitor
    // gets it: this waits for the sound instead of a guessed time.
    bool waitForPeak(double level, std::chrono::milliseconds bound);
    // As waitForPeak, looking only at the samples from `from` on; the time the chunk holding
    // the first such sample was read, if any.
    std::optional<std::chrono::steady_clock::time_point>
    waitForPeakArrival(double level, std::chrono::milliseconds bound, std::size_t from = 0);
    // How much has been recorded so far: a mark for waitForPeakArrival's `from`.
    std::size_t recordedSamples();
    // The root of the summed squares of what was recorded: the level of the whole take,
    // independent of how much silence surrounds the sound.
    static double energyLevel(const std::vector<float> &samples);
    static double peak(const std::vector<float> &samples);

private:
    void run();

    ::pa_simple *m_simple = nullptr;
    bool m_ok = false;
    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::condition_variable m_recorded;
    std::vector<float> m_samples;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals; // one per chunk
    std::size_t m_chunkSamples = 0;
    bool m_ended = false;
    std::thread m_thread;
};

class PulseAudioServer {
public:
    static constexpr const char *kSpeakers = "varnhold_speakers";
    static constexpr const char *kHeadphones = "varnhold_headphones";
    static constexpr const char *kSpeakersTwin = "varnhold_speakers_twin";
    static constexpr const char *kMicrophone = "varnhold_microphone";

    PulseAudioServer() = default;
    ~PulseAudioServer() { stop(); }
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    // Starts the server and waits until it answers; false (with a reason) otherwise.
    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const;
    // The address for PULSE_SERVER ("unix:<socket>").
    QString address() const { return m_address; }

    std::unique_ptr<SinkRecording> record(const QString &sinkName,
                                          std::chrono::milliseconds fragment = std::chrono::milliseconds(20)) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    pid_t m_pid = -1;
    mutable bool m_exited = false; // reaped
    QString m_address;
    std::optional<QByteArray> m_savedServer;
};

class PulseAudioFixture : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    static PulseAudioServer &server() { return *s_server; }

private:
    static PulseAudioServer *s_server;
    static QString s_error;
};

} // namespace varnhold::testkit
