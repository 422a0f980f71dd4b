#include <varnhold/time/Executors.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varnhold {
namespace {

class InlineExecutor final : public Executor {
public:
    explicit InlineExecutor(QString label)
        : m_label(std::move(label))
    {
    }
    QString label() const override { return m_label; }
    void post(std::function<void()> fn) override { fn(); }

private:
    QString m_label;
};

// A queue drained by `threads` worker threads. The queue lives in a state the threads
// share, so that the executor may be destroyed from one of its own closures: that thread
// is then detached and finishes on the state it still holds.
class WorkerExecutor final : public Executor {
public:
    WorkerExecutor(QString label, int threads)
        : m_label(std::move(label))
        , m_state(std::make_shared<State>())
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([state = m_state] { run(*state); });
    }
    ~WorkerExecutor() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->wake.notify_all();
        for (std::thread &t : m_threads) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
    }
    QString label() const override { return m_label; }
    void post(std::function<void()> fn) override
    {
        // The closure may drop the executor before this returns.
        const std::shared_ptr<State> state = m_state;
        {
            std::lock_guard lock(state->mutex);
            state->queue.push_back(std::move(fn));
        }
        state->wake.notify_one();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };

    static void run(State &state)
    {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.wake.wait(lock, [&state] { return state.stopping || !state.queue.empty(); });
            if (state.queue.empty())
                return;
            std::function<void()> fn = std::move(state.queue.front());
            state.queue.pop_front();
            lock.unlock();
            fn();
            fn = nullptr;
            lock.lock();
        }
    }

    QString m_label;
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
};

} // namespace

std::shared_ptr<Executor> makeInlineExecutor(const QString &label)
{
    return std::make_shared<InlineExecutor>(label);
}

std::shared_ptr<Executor> makeThreadExecutor(const QString &label)
{
    return std::make_shared<WorkerExecutor>(label, 1);
}

std::shared_ptr<Executor> makeConcurrentPoolExecutor(const QString &label, int threads)
{
    return std::make_shared<WorkerExecutor>(label, threads < 1 ? 1 : threads);
}

} // namespace varnhold
