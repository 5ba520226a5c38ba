#pragma once

#include "Report.h"

#include <QByteArray>

class Window;

namespace bench {

class TimingApplication;

/// One flood through the window, from the peer's first byte to the moment
/// the transcript ends with the end marker.
struct FloodResult
{
    bool complete = false;
    double megabytesPerSecond = 0;
    double longestTickGapMs = 0;
    double longestEventMs = 0;
    double longestPaintMs = 0;
};

FloodResult floodWindow(Window &win, TimingApplication &app, qint64 bytes, const QByteArray &block);
/// The same from a flood server in a process of its own, timed by it: from
/// its first byte until the window closes at the close order that ends the
/// flood.
class FloodServer;
FloodResult floodWindowFrom(Window &win, TimingApplication &app, FloodServer &server, qint64 bytes);

/// Decimal megabytes, the unit of every figure of size and rate.
inline constexpr double MB = 1e6;

} // namespace bench
