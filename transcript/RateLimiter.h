#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

/// Runs a piece of work soon after it is asked for, but at most once every
/// interval: what is asked for in between is done by the one run, so that a
/// flood of changes costs a bounded number of runs.
class RateLimiter final
{
public:
    RateLimiter(std::chrono::milliseconds interval, std::function<void()> work);
    Q_DISABLE_COPY_MOVE(RateLimiter)

    /// The work runs from the event loop, as soon as the interval since the
    /// last run is over; asking again before then changes nothing.
    void ask();
    /// The work was just done out of turn: nothing is left to run, and the
    /// interval starts again.
    void doneNow();

private:
    void run();

    const std::chrono::milliseconds m_interval;
    const std::function<void()> m_work;
    QTimer m_timer;
    QElapsedTimer m_sinceRun;
};
