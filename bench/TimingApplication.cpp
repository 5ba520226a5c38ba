/*
 * Times each outermost event delivery and keeps two running maxima, one overall and one for
 * repaints.
 */
#include "TimingApplication.h"

#include <algorithm>

namespace bench {

TimingApplication::TimingApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TimingApplication::notify(QObject *receiver, QEvent *event)
{
    // Events sent from inside a handler are part of that handler's time.
    if (m_depth > 0)
        return QApplication::notify(receiver, event);
    // Events from an event loop that a handler runs itself also count towards that handler.
    ++m_depth;
    const auto start = std::chrono::steady_clock::now();
    const QEvent::Type type = event->type();
    const bool handled = QApplication::notify(receiver, event);
    const std::chrono::nanoseconds took = std::chrono::steady_clock::now() - start;
    m_longest = std::max(m_longest, took);
    // A 12 ms paint after a 20 ms timer event raises only this maximum.
    if (type == QEvent::UpdateRequest || type == QEvent::Paint)
        m_longestPaint = std::max(m_longestPaint, took);
    --m_depth;
    return handled;
}

} // namespace bench
