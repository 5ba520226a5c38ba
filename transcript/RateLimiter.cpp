#include "RateLimiter.h"

#include <algorithm>
#include <utility>

RateLimiter::RateLimiter(int intervalMs, std::function<void()> work)
    : m_intervalMs(intervalMs)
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
    const qint64 since = m_sinceRun.isValid() ? m_sinceRun.elapsed() : m_intervalMs;
    m_timer.start(static_cast<int>(std::max<qint64>(0, m_intervalMs - since)));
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
