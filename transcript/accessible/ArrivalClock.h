#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class TranscriptText;

/// When text last reached the transcript, from the clock's making on.
class ArrivalClock final : public QObject
{
    Q_OBJECT

public:
    explicit ArrivalClock(const TranscriptText &text);
    Q_DISABLE_COPY_MOVE(ArrivalClock)

    /// Whether text came within the last `time`.
    [[nodiscard]] bool arrivedWithin(std::chrono::milliseconds time) const;

private:
    QElapsedTimer m_sinceArrival;
};
