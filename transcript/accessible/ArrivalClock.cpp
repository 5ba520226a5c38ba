/*
 * Restarts one timer whenever text is appended or replaced, so that queries measure from the
 * latest arrival.
 */
#include "ArrivalClock.h"

#include "TranscriptText.h"

ArrivalClock::ArrivalClock(const TranscriptText &text)
{
    connect(&text, &TranscriptText::appended, this, [this] { m_sinceArrival.start(); });
    connect(&text, &TranscriptText::replaced, this, [this] { m_sinceArrival.start(); });
}

bool ArrivalClock::arrivedWithin(std::chrono::milliseconds time) const
{
    // Until a first arrival the timer is invalid, hence false; an age equal to `time` is already
    // too old.
    return m_sinceArrival.isValid() && std::chrono::milliseconds(m_sinceArrival.elapsed()) < time;
}
