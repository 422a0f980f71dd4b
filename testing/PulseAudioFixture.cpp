/*
 * Runs a private PulseAudio daemon with null devices in a temporary folder, and records what its
 * sinks play. PulseAudioServer writes the configuration, forks the daemon, waits until its socket
 * answers and then points PULSE_SERVER at it; stop undoes this. A SinkRecording reads a sink's
 * monitor on its own thread and shares samples and arrival times with the waiting test under a
 * mutex. PulseAudioFixture keeps one server for a whole test suite and fails each test with the
 * stored reason if that server is not running.
 */
#include "PulseAudioFixture.h"

#include <pulse/simple.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnhold::testkit {
namespace {

constexpr int kRecordRate = 16000;

QString configuration(const QString &socket)
{
    auto sink = [](const char *name, const char *description) {
        return QStringLiteral("load-module module-null-sink sink_name=%1 sink_properties=device.description=%2\n")
            .arg(QLatin1String(name), QLatin1String(description));
    };
    QString text = QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n").arg(socket);
    text += sink(PulseAudioServer::kSpeakers, "Speakers");
    text += sink(PulseAudioServer::kHeadphones, "Headphones");
    // This sink shares its description with the first one and differs only in name, so tests can
    // meet two devices that look alike.
    text += sink(PulseAudioServer::kSpeakersTwin, "Speakers");
    text += QStringLiteral("load-module module-null-source source_name=%1 description=Microphone\n")
                .arg(QLatin1String(PulseAudioServer::kMicrophone));
    text += QStringLiteral("set-default-sink %1\n").arg(QLatin1String(PulseAudioServer::kSpeakers));
    return text;
}

} // namespace

SinkRecording::SinkRecording(const QString &server, const QString &sinkName, std::chrono::milliseconds fragment)
    : m_chunkSamples(std::max<std::size_t>(1, std::size_t(kRecordRate * fragment.count() / 1000)))
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, kRecordRate, 1 };
    pa_buffer_attr attr {};
    // The largest value leaves the buffer's limit to the server; fragsize below asks for data in
    // pieces of one chunk, so arrival times are about that fine.
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(m_chunkSamples * sizeof(float));
    int error = 0;
    const QByteArray serverName = server.toUtf8();
    const QByteArray monitor = (sinkName + QStringLiteral(".monitor")).toUtf8();
    m_simple = pa_simple_new(serverName.constData(), "Varnhold tests", PA_STREAM_RECORD, monitor.constData(), "monitor",
                             &spec, nullptr, &attr, &error);
    m_ok = m_simple != nullptr;
    if (m_ok)
        m_thread = std::thread(&SinkRecording::run, this);
}

SinkRecording::~SinkRecording()
{
    // The thread must have ended before the stream it reads from is freed.
    stop();
    if (m_simple)
        pa_simple_free(m_simple);
}

void SinkRecording::run()
{
    std::vector<float> chunk(m_chunkSamples);
    while (!m_stopping) {
        int error = 0;
        // Blocks until the whole chunk is filled, so each pass adds exactly m_chunkSamples
        // samples.
        if (pa_simple_read(m_simple, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
            break;
        // Taken before the lock, so that waiting for the mutex does not make the chunk seem later
        // than it was.
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_mutex);
        // Samples and arrival time are added under one lock: entry k of m_arrivals always belongs
        // to chunk k of the samples.
        m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
        m_arrivals.push_back(now);
        m_recorded.notify_all();
    }
    std::lock_guard lock(m_mutex);
    // Wakes waiters when no more samples will come, so they need not sit out their whole bound.
    m_ended = true;
    m_recorded.notify_all();
}

bool SinkRecording::waitForPeak(double level, std::chrono::milliseconds bound)
{
    return waitForPeakArrival(level, bound).has_value();
}

// Searches from sample `from` on, so a caller can pass an earlier recordedSamples() to leave out
// sounds heard before that moment.
std::optional<std::chrono::steady_clock::time_point>
SinkRecording::waitForPeakArrival(double level, std::chrono::milliseconds bound, std::size_t from)
{
    std::unique_lock lock(m_mutex);
    // Kept outside the predicate, so each wake-up looks only at samples that are new since the
    // last one.
    std::size_t examined = from;
    const auto loud = [&] {
        for (; examined < m_samples.size(); ++examined) {
            if (std::fabs(m_samples[examined]) > level)
                return true;
        }
        return m_ended;
    };
    // The predicate is also true when the recording has ended, so the index tells whether a loud
    // sample was really found.
    if (!m_recorded.wait_for(lock, bound, loud) || examined >= m_samples.size())
        return std::nullopt;
    // With chunks of 160 samples, sample 400 lies in chunk 2, the third to arrive.
    return m_arrivals[examined / m_chunkSamples];
}

std::size_t SinkRecording::recordedSamples()
{
    std::lock_guard lock(m_mutex);
    return m_samples.size();
}

std::vector<float> SinkRecording::stop()
{
    // The flag is looked at between reads, so the join waits for the read under way to return. A
    // second call finds nothing to join and returns the same samples.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    return m_samples;
}

// The root of the summed squares, not divided by the count, so it grows with the length: 0.3 and
// 0.4 give 0.5. Compare only recordings of similar length.
double SinkRecording::energyLevel(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * double(s);
    return std::sqrt(sum);
}

double SinkRecording::peak(const std::vector<float> &samples)
{
    double top = 0;
    for (float s : samples)
        top = std::max(top, double(std::fabs(s)));
    return top;
}

bool PulseAudioServer::start(QString *error)
{
    // Each failure goes through stop(), which undoes whatever part of the start was done.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/varnhold-pulse-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString root = m_dir->path();
    for (const char *sub : { "runtime", "home", "config" })
        QDir(root).mkpath(QLatin1String(sub));
    // A runtime folder has to be open to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = root + QStringLiteral("/runtime/native");
    const QString configPath = root + QStringLiteral("/server.pa");
    {
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write %1").arg(configPath));
        config.write(configuration(socket).toUtf8());
    }

    // Started with fork and exec rather than QProcess: under ThreadSanitizer, QProcess's way
    // of starting a child hides every later lock of the starting thread from the sanitizer,
    // which then reports races in code the test merely runs.
    QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty())
        program = QStringLiteral("/usr/bin/pulseaudio");
    // "-n" leaves out the default script and "-F" loads the one written above, so only the null
    // devices exist. The idle time of -1 keeps the server up between clients.
    const QStringList arguments { QStringLiteral("pulseaudio"),
                                  QStringLiteral("--daemonize=no"),
                                  QStringLiteral("-n"),
                                  QStringLiteral("--system=false"),
                                  QStringLiteral("--exit-idle-time=-1"),
                                  QStringLiteral("--disallow-exit"),
                                  QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--disable-shm=yes"),
                                  QStringLiteral("-F"),
                                  configPath };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    // The child must see neither a PulseAudio server nor a session bus of the surrounding desktop.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Everything the child needs is made before the fork: after it, only exec may follow.
    std::vector<QByteArray> argBytes, envBytes;
    for (const QString &a : arguments)
        argBytes.push_back(a.toLocal8Bit());
    for (const QString &e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    // These arrays only point into argBytes and envBytes, which must stay unchanged until the
    // exec.
    std::vector<char *> argv, envp;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray programPath = program.toLocal8Bit();
    const QByteArray logPath = (root + QStringLiteral("/server.log")).toLocal8Bit();

    m_pid = fork();
    if (m_pid < 0)
        return fail(QStringLiteral("cannot start pulseaudio: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    if (m_pid == 0) {
        // A test that crashes must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The copies made by dup2 do not inherit close-on-exec, so the server keeps its output
        // while the extra descriptor closes.
        const int log = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execve(programPath.constData(), argv.data(), envp.data());
        static const char message[] = "cannot run the pulseaudio program\n";
        [[maybe_unused]] const auto written = write(STDERR_FILENO, message, sizeof message - 1);
        // Reached only if execve failed. Unlike exit, _exit runs none of the exit handlers and
        // flushes none of the buffers copied from the parent.
        _exit(127);
    }

    const QDeadlineTimer deadline(10000);
    bool answered = false;
    // Ends early if the server dies, without waiting out the ten seconds.
    while (!deadline.hasExpired() && isRunning()) {
        QLocalSocket probe;
        probe.connectToServer(socket);
        if (probe.waitForConnected(200)) {
            answered = true;
            break;
        }
        QThread::msleep(20);
    }
    if (!answered) {
        QFile log(root + QStringLiteral("/server.log"));
        log.open(QIODevice::ReadOnly);
        // The log is read before fail() runs, because stop() removes the folder it lies in.
        return fail(QStringLiteral("%1 did not answer: %2").arg(program, QString::fromUtf8(log.readAll().right(2000))));
    }
    // Set only once the server has answered; stop() takes a filled address as the sign that
    // PULSE_SERVER was changed and must be put back.
    m_address = QStringLiteral("unix:") + socket;
    if (qEnvironmentVariableIsSet("PULSE_SERVER"))
        m_savedServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", m_address.toUtf8());
    return true;
}

bool PulseAudioServer::isRunning() const
{
    if (m_pid <= 0 || m_exited)
        return false;
    // This also reaps the child, after which its pid may belong to another process. The result is
    // remembered so that the pid is neither waited for nor signalled again.
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        m_exited = true;
    return !m_exited;
}

void PulseAudioServer::stop()
{
    if (!m_address.isEmpty()) {
        if (m_savedServer)
            qputenv("PULSE_SERVER", *m_savedServer);
        else
            qunsetenv("PULSE_SERVER");
        m_savedServer.reset();
        m_address.clear();
    }
    if (m_pid > 0) {
        if (isRunning()) {
            // The server gets three seconds to end by itself, then is killed and reaped, so no
            // zombie stays behind.
            kill(m_pid, SIGTERM);
            const QDeadlineTimer patience(3000);
            while (isRunning() && !patience.hasExpired())
                QThread::msleep(10);
            if (isRunning()) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        // With the pid cleared, another stop() finds no process to end.
        m_pid = -1;
        m_exited = false;
    }
    // The folder goes last, since the running server has its socket and log in it.
    m_dir.reset();
}

std::unique_ptr<SinkRecording> PulseAudioServer::record(const QString &sinkName,
                                                        std::chrono::milliseconds fragment) const
{
    return std::make_unique<SinkRecording>(m_address, sinkName, fragment);
}

PulseAudioServer *PulseAudioFixture::s_server = nullptr;
QString PulseAudioFixture::s_error;

void PulseAudioFixture::SetUpTestSuite()
{
    s_server = new PulseAudioServer;
    s_error.clear();
    // A failed server is kept along with its reason, so that SetUp can report it for each test.
    if (!s_server->start(&s_error) && s_error.isEmpty())
        s_error = QStringLiteral("unknown failure");
}

void PulseAudioFixture::TearDownTestSuite()
{
    delete s_server;
    s_server = nullptr;
}

void PulseAudioFixture::SetUp()
{
    // Checked before each test, so a server that dies in one test fails the next ones here and not
    // in their audio calls.
    ASSERT_TRUE(s_server && s_server->isRunning()) << "private PulseAudio server: " << s_error.toStdString();
}

} // namespace varnhold::testkit
