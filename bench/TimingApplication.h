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
    void resetLongest() { m_longest = {}; }
    [[nodiscard]] std::chrono::nanoseconds longest() const { return m_longest; }

private:
    std::chrono::nanoseconds m_longest{};
    int m_depth = 0;
};

} // namespace bench
