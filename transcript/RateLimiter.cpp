#include "RateLimiter.h"

#include <algorithm>
#include <utility>

RateLimiter::RateLimiter(std::chrono::milliseconds interval, std::function<void()> work)
    : m_interval(interval)
    , m_work(std::move(work))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early, which would run the work more
    // often than the interval allows; a precise one never fires early.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { run(); });
}

void RateLimiter::ask()
{
    if (m_timer.isActive())
        return;
    const std::chrono::milliseconds since =
        m_sinceRun.isValid() ? std::chrono::milliseconds(m_sinceRun.elapsed()) : m_interval;
    m_timer.start(std::max(std::chrono::milliseconds(0), m_interval - since));
}

void RateLimiter::doneNow()
{
    m_timer.stop();
    m_sinceRun.start();
}

void RateLimiter::run()
{
    m_sinceRun.start();
    m_work();
}
