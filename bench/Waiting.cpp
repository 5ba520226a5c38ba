#include "Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace bench {

// Not QTest::qWaitFor: in Qt 6.4 it sleeps up to 10 ms between looks, and
// while it sleeps the event loop does not run, so a socket arrival or a
// click would wait for it and the figures would include that sleep. Here
// the wait blocks in the event loop itself and wakes with the next event.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The ticker only makes sure the condition is looked at while nothing
    // else happens; it has no part in any figure.
    QTimer ticker;
    ticker.start(5);
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace bench
