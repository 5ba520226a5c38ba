/*
 * Measures the process's resident memory at rest, then its highest value while one flood runs
 * through the window, and returns both as table rows.
 */
#include "ChatWindow.h"
#include "Figures.h"
#include "FloodFigures.h"
#include "ProcessResources.h"
#include "Streams.h"
#include "Waiting.h"

using namespace Qt::StringLiterals;

namespace bench {

namespace {

QString megabytes(qint64 bytes)
{
    return number(static_cast<double>(bytes) / MB) + u" MB"_s;
}

} // namespace

Rows memoryFigures(Window &win, TimingApplication &app, const Sizes &sizes)
{
    waitUntil([] { return false; }, 200); // let the window settle
    const qint64 idle = ProcessResources::residentBytes();
    // Has to come before the flood. When it fails, the peak still covers the time since the
    // process started, and the row's label says so.
    const bool fresh = ProcessResources::resetPeakResident();
    const FloodResult flood = floodWindow(win, app, sizes.memoryFloodBytes, chatLinesBlock());
    const qint64 peak = ProcessResources::peakResidentBytes();
    const QString floodSize = number(static_cast<double>(sizes.memoryFloodBytes) / MB, 0) + u" MB"_s;
    // An incomplete flood counts as a missed target. The check uses the unrounded value: 150.04 MB
    // prints as 150.0 MB and still misses.
    return {
        Row{u"memory: RSS idle after start"_s, megabytes(idle), {}, {}, {}},
        Row{u"memory: peak RSS over a "_s + floodSize + u" flood"_s + (fresh ? u""_s : u" (peak since start)"_s),
            flood.complete ? megabytes(peak) : u"flood failed"_s,
            u"<= 150 MB"_s,
            {},
            flood.complete && static_cast<double>(peak) <= 150 * MB},
    };
}

} // namespace bench
