#include "Executors.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace varnhold {
namespace {

class InlineExecutor final : public Executor {
public:
    explicit InlineExecutor(QString label) : m_label(std::move(label)) {}
    QString label() const override { return m_label; }
    void post(std::function<void()> fn) override { fn(); }
    bool isCurrent() const override { return true; }

private:
    QString m_label;
};

// A queue drained by `threads` worker threads.
class WorkerExecutor final : public Executor {
public:
    WorkerExecutor(QString label, int threads)
        : m_label(std::move(label))
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~WorkerExecutor() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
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
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(fn));
        }
        m_wake.notify_one();
    }
    bool isCurrent() const override
    {
        for (const std::thread &t : m_threads) {
            if (t.get_id() == std::this_thread::get_id())
                return true;
        }
        return false;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::function<void()> fn = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            fn();
            fn = nullptr;
            lock.lock();
        }
    }

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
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
