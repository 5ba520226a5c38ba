#include "StallClock.h"

#include "LoopbackSockets.h"

#include <algorithm>

namespace bench {

StallClock::StallClock(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool StallClock::notify(QObject *receiver, QEvent *event)
{
    // Events sent from inside a handler are part of that handler's time.
    if (m_depth > 0)
        return QApplication::notify(receiver, event);
    ++m_depth;
    const auto start = Clock::now();
    const bool handled = QApplication::notify(receiver, event);
    m_longest = std::max<std::chrono::nanoseconds>(m_longest, Clock::now() - start);
    --m_depth;
    return handled;
}

} // namespace bench
