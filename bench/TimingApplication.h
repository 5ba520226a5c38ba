#pragma once

#include <QApplication>

#include <chrono>

namespace bench {

/// The application, timing every event it delivers from the event loop: the
/// longest of them is the longest time the window could not react, whatever
/// the event was (a socket arrival, a paint, a timer tick).
class TimingApplication final : public QApplication
{
public:
    TimingApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    /// Starts a new measurement.
    void resetLongest() { m_longest = m_longestPaint = {}; }
    [[nodiscard]] std::chrono::nanoseconds longest() const { return m_longest; }
    /// The longest of the events that repaint a window (its own painting
    /// and that of every widget in it).
    [[nodiscard]] std::chrono::nanoseconds longestPaint() const { return m_longestPaint; }

private:
    std::chrono::nanoseconds m_longest{};
    std::chrono::nanoseconds m_longestPaint{};
    int m_depth = 0;
};

} // namespace bench
