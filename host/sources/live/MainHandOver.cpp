/*
 * Passes work from other threads to the main thread through one locked queue, which post() fills
 * and drain() empties, each item running outside the lock.
 */
#include "MainHandOver.h"

#include <varnhold/foundation/QueuedCall.h>

#include <QCoreApplication>

namespace varnhold::live {

void MainHandOver::post(Item item)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        schedule = !std::exchange(m_scheduled, true);
    }
    if (schedule)
        invokeQueued(QCoreApplication::instance(), [this] {
            {
                std::lock_guard lock(m_mutex);
                // Cleared before draining: an item posted after drain() finds the queue empty then
                // schedules a call of its own.
                m_scheduled = false;
            }
            drain();
        });
}

bool MainHandOver::backlogged()
{
    std::lock_guard lock(m_mutex);
    if (m_items.size() < kHigh)
        return false;
    m_resumeWanted = true;
    return true;
}

void MainHandOver::drain()
{
    if (m_draining)
        return;
    m_draining = true;
    while (true) {
        Item item;
        bool resume = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty())
                break;
            item = std::move(m_items.front());
            m_items.pop_front();
            // With 501 waiting, taking one leaves 500 and asks for the resume, once per backlog.
            if (m_resumeWanted && m_items.size() <= kLow) {
                m_resumeWanted = false;
                resume = true;
            }
        }
        if (resume && m_resume)
            m_resume();
        item();
    }
    m_draining = false;
}

} // namespace varnhold::live
