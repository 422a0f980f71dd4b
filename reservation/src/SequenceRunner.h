#pragma once
// The reservation window's one start at a time: the slot a start claims, the sequence
// (StartSequence) run on a thread of the runner's own or on the caller's, cancelling, and
// what follows its end: the hand-over to the new program (connect the viewer, open the
// streaming page) relayed through the window's queue to the main thread, or the failure said
// on standard error and in a desktop notification (viewers may have read the announcement of
// a program that never starts).
//
// Threads: claim(), cancel() and isRunning() from any thread; the hooks are called on the
// thread that runs the sequence. Destroying the runner (or shutdown()) cancels a running
// sequence and waits for it to end.

#include "StartSequence.h"

#include <varnhold/PluginServices.h>

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace varnhold {

class CommentServerAgent;
class DispatchQueue;
class Executor;

class SequenceRunner {
public:
    struct Hooks {
        std::function<std::shared_ptr<CommentServerAgent>()> agent;
        // The queue that relays the hand-over (none: straight to the main thread).
        std::function<std::shared_ptr<DispatchQueue>()> queue;
        // The strings table's text for a key.
        std::function<QString(const QString &key)> text;
        // The window's start state: a sequence runs (with its step, or empty), or it ended
        // with `status` (shown as the runner is then).
        std::function<void(const QString &status)> showRunning;
        std::function<void(const QString &status)> showEnded;
        StartSequence::Bodies bodies;
    };

    SequenceRunner(const PluginServices &services, Hooks hooks, const QString &name);
    ~SequenceRunner();
    SequenceRunner(const SequenceRunner &) = delete;
    SequenceRunner &operator=(const SequenceRunner &) = delete;

    // True when no sequence ran and the caller now holds the slot, to pass on to
    // startClaimed().
    bool claim();
    // Runs the sequence the configuration's method picks on the runner's thread, then gives
    // the slot back. Returns at once (on the manual clock: when the sequence has ended).
    void startClaimed(const QVariantMap &configuration, qint64 count);
    // Runs a sequence on the calling thread; while another runs, starts nothing and says so.
    void startClassic(const QVariantMap &configuration, qint64 count);
    void startNew(const QVariantMap &configuration, qint64 count);
    bool isRunning() const { return m_running.load(); }
    // Ends a running sequence at its next step or within half a second of a wait.
    void cancel();
    // Cancels a running sequence and waits for it; nothing runs afterwards.
    void shutdown();
    // One line on standard error (through the viewer's problem reporter when there is one).
    void sayOnStandardError(const QString &line);

private:
    void runClaimed(bool newStart, const QVariantMap &configuration, qint64 count);
    void finish(const SequenceOutcome &outcome, qint64 count);
    void handOver(const QString &program, const QString &url);
    void sayFailure(SequenceFailure failure, qint64 count);

    PluginServices m_services;
    Hooks m_hooks;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_cancelRequested { false };
    std::shared_ptr<Executor> m_executor;
};

} // namespace varnhold
