/*
 * Runs one program start at a time and reports how it ended. A start first wins the slot
 * m_running, then both the posted and the direct route meet in runClaimed(), which builds a
 * StartSequence from the window's hooks and passes its outcome to finish(). There the hand-over is
 * scheduled or the failure is told, and the slot is freed. Cancelling is a flag that the sequence
 * polls, so a call to the agent already under way is not interrupted.
 */
#include "SequenceRunner.h"

#include "ReservationSettings.h"

#include <varnhold/HostInterface.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/notify/NotificationPoster.h>
#include <varnhold/time/DispatchQueue.h>
#include <varnhold/time/Executors.h>

#include <cstdio>

namespace varnhold {

// With no clock to supply a serial executor, posted starts go to an inline one instead.
SequenceRunner::SequenceRunner(const PluginServices &services, Hooks hooks, const QString &name)
    : m_services(services)
    , m_hooks(std::move(hooks))
    , m_executor(services.clock ? services.clock->makeSerialExecutor(name + QStringLiteral(" sequence"))
                                : makeInlineExecutor(name))
{
}

SequenceRunner::~SequenceRunner()
{
    // Posted work captures this, so it has to end before the members it uses are destroyed. A
    // shutdown() made earlier does no harm: the second reset finds an empty pointer.
    shutdown();
}

void SequenceRunner::shutdown()
{
    // The flag comes before the reset: a running sequence then sees it at its next check, and the
    // wait for the executor is short.
    m_cancelRequested = true;
    m_executor.reset();
}

bool SequenceRunner::claim()
{
    // Of several threads claiming at once, the exchange lets one turn false into true; the others
    // get false back.
    bool expected = false;
    if (!m_running.compare_exchange_strong(expected, true))
        return false;
    // Cleared after the slot is won, so that a claim that loses cannot wipe out a cancel meant for
    // the running sequence.
    m_cancelRequested = false;
    m_hooks.showRunning(QString());
    return true;
}

void SequenceRunner::cancel()
{
    if (isRunning())
        m_cancelRequested = true;
}

void SequenceRunner::startClaimed(const QVariantMap &configuration, qint64 count)
{
    // True picks the new start; a configuration without the key reads as false and gets the
    // classic one.
    const bool newStart = configuration.value(KeyStreamingMethod).toBool();
    // The configuration is captured by value, because the caller's may be gone when the work runs.
    if (m_executor)
        m_executor->post([this, newStart, configuration, count] { runClaimed(newStart, configuration, count); });
}

void SequenceRunner::startClassic(const QVariantMap &configuration, qint64 count)
{
    if (!claim()) {
        sayOnStandardError(QStringLiteral("a program is being started already; this start is skipped"));
        return;
    }
    runClaimed(false, configuration, count);
}

void SequenceRunner::startNew(const QVariantMap &configuration, qint64 count)
{
    if (!claim()) {
        sayOnStandardError(QStringLiteral("a program is being started already; this start is skipped"));
        return;
    }
    runClaimed(true, configuration, count);
}

void SequenceRunner::runClaimed(bool newStart, const QVariantMap &configuration, qint64 count)
{
    // Read at each start, so a changed domain takes effect with the next sequence.
    const QString domain
        = m_services.defaults ? m_services.defaults->stringForKey(PrefKeyServiceDomain).value_or(QString()) : QString();
    StartSequence sequence(m_hooks.agent(), m_services.clock, domain, m_hooks.bodies);
    sequence.isCancelled = [this] { return m_cancelRequested.load(); };
    sequence.onProgress = [this](const SequenceProgress &progress) {
        const QString status = progress.step == SequenceProgress::PostingForm
            ? m_hooks.text(QStringLiteral("ProgressPostingForm"))
                  .arg(QString::number(progress.attempt), QString::number(progress.attempts))
            : m_hooks.text(QStringLiteral("ProgressWaitingForWatchPage"));
        m_hooks.showRunning(status);
    };
    const SequenceOutcome outcome
        = newStart ? sequence.runNew(configuration, count) : sequence.runClassic(configuration, count);
    finish(outcome, count);
}

void SequenceRunner::finish(const SequenceOutcome &outcome, qint64 count)
{
    QString status;
    switch (outcome.kind) {
    case SequenceOutcome::HandedOver:
        handOver(outcome.program, outcome.url);
        status = m_hooks.text(QStringLiteral("StartedProgram")).arg(outcome.program);
        break;
    case SequenceOutcome::Failed:
        sayFailure(outcome.failure, count);
        status = m_hooks.text(failureKey(outcome.failure));
        break;
    case SequenceOutcome::Cancelled:
        status = m_hooks.text(QStringLiteral("StartCancelled"));
        break;
    }
    // Freed before showEnded(), since the window shows the runner's state as it finds it and would
    // otherwise still see a running sequence.
    m_running = false;
    m_hooks.showEnded(status);
}

void SequenceRunner::handOver(const QString &program, const QString &url)
{
    // Copies of the shared pointers go into the posted work instead of this, so it can still run
    // after the runner is gone.
    const std::shared_ptr<DispatchQueue> relay = m_hooks.queue();
    const std::shared_ptr<MainThread> mainThread = m_services.mainThread;
    const std::shared_ptr<Application> application = m_services.application;
    const std::shared_ptr<Workspace> workspace = m_services.workspace;
    const auto connect = [application, workspace, program, url] {
        if (application)
            application->connectToProgram(program);
        if (workspace)
            workspace->openURL(url);
    };
    const auto toMain = [mainThread, connect] {
        if (mainThread)
            mainThread->post(connect);
        else
            connect();
    };
    if (relay)
        relay->async(toMain);
    else
        toMain();
}

void SequenceRunner::sayFailure(SequenceFailure failure, qint64 count)
{
    // A count of 0 stands for a first program, any other for a follow-up, and picks the wording
    // here and in the notification.
    sayOnStandardError((count == 0 ? QStringLiteral("the program could not be started: ")
                                   : QStringLiteral("the next program could not be started: "))
                       + failureLine(failure));
    if (m_services.notifications) {
        const QString title
            = m_hooks.text(count == 0 ? QStringLiteral("ProgramNotStarted") : QStringLiteral("NextProgramNotStarted"));
        m_services.notifications->notifyWithTitle(title, m_hooks.text(failureKey(failure)),
                                                  QStringLiteral("Start failed"), std::nullopt, 1, false, {});
    }
}

void SequenceRunner::sayOnStandardError(const QString &line)
{
    if (m_services.problems)
        m_services.problems->report(line);
    else
        std::fprintf(stderr, "Reservation: %s\n", qPrintable(line));
}

} // namespace varnhold
