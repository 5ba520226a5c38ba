/*
 * Times the making of the code page 949 table by running the benchmark program again as a child,
 * once per run, since a process makes the table only once. The child prints its time and memory
 * growth as one line, which the parent splits, checks and reduces to medians. One failed child
 * ends the runs and turns the result into a failure row.
 */
#include "ChildProcess.h"
#include "Cp949Table.h"
#include "Figures.h"
#include "ProcessResources.h"

#include <QList>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr std::chrono::seconds ChildTimeout{10};

} // namespace

// The table is made once in a process, so each making is timed in a fresh
// one: what the first code page 949 connection of a program pays, the
// system's converter loaded among it.
int runCp949TableChild()
{
    // Memory is read outside the two clock readings, so its cost stays out of the time.
    const qint64 residentBefore = ProcessResources::residentBytes();
    const Clock::time_point started = Clock::now();
    const bool valid = Cp949Table::instance().isValid();
    const Clock::duration took = Clock::now() - started;
    const qint64 residentAfter = ProcessResources::residentBytes();
    QTextStream(stdout) << std::chrono::nanoseconds(took).count() << u' ' << residentAfter - residentBefore
                        << Qt::endl;
    // A non-zero exit makes childOutput return nothing, so figures printed for an invalid table
    // are dropped.
    return valid ? 0 : 1;
}

Rows cp949TableFigures(const QString &program, const Sizes &sizes)
{
    std::vector<double> times;
    std::vector<double> growths;
    for (int run = 0; run < sizes.tableRuns; ++run) {
        const std::optional<QByteArray> output = childOutput(program, u"--cp949-table-child"_s, ChildTimeout);
        if (!output)
            break;
        const QList<QByteArray> figures = output->split(' ');
        bool timeOk = false;
        bool growthOk = false;
        // value() gives an empty array for a missing field, which fails to parse; short output
        // thus ends the loop instead of reading out of range.
        const qint64 nanoseconds = figures.value(0).toLongLong(&timeOk);
        const qint64 growth = figures.value(1).toLongLong(&growthOk);
        if (!timeOk || !growthOk)
            break;
        times.push_back(toMs(std::chrono::nanoseconds(nanoseconds)));
        growths.push_back(static_cast<double>(growth));
    }
    // Any break above leaves fewer times than runs, for example 3 of 5.
    const bool complete = static_cast<int>(times.size()) == sizes.tableRuns;
    constexpr double KiB = 1024;
    return {
        Row{u"code page 949 table: made on first use, median of "_s + QString::number(sizes.tableRuns)
                + u" fresh processes"_s,
            complete ? number(median(times), 2) + u" ms"_s : u"child failed"_s,
            {},
            {},
            {}},
        Row{u"code page 949 table: memory"_s,
            number(static_cast<double>(sizeof(Cp949Table)) / KiB, 0) + u" KiB"_s,
            {},
            complete ? u"RSS grew "_s + number(median(growths) / KiB, 0)
                           + u" KiB in the making, the system's converter loaded"_s
                     : QString(),
            {}},
    };
}

} // namespace bench
