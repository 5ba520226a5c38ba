// The performance benchmark: the real chat window against peers on
// 127.0.0.1, printed as one table. Offscreen unless a display is set.
//
//   zarp-bench            the full run
//   zarp-bench --quick    a short smoke run with small sizes (figures not comparable)
//   zarp-bench --strict   exit status 1 when a target is missed
//   zarp-bench --only F   only the figures F: memory, flood, patterns, appends,
//                         huge-line, selection, send, close, start-up, cp949-table or
//                         script-fonts (for profiling one of them)

#include "ChatWindow.h"
#include "ClientStart.h"
#include "Figures.h"
#include "FloodServer.h"
#include "TimingApplication.h"
#include "TranscriptAccessibleFactory.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

bool hasArgument(int argc, char **argv, const char *wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

QString argumentAfter(int argc, char **argv, const char *option)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

bench::Sizes quickSizes()
{
    bench::Sizes sizes;
    sizes.floodBytes = 16ll << 20;
    sizes.memoryFloodBytes = 32ll << 20;
    sizes.hugeLineBytes = 4ll << 20;
    sizes.floodRuns = 1;
    sizes.patternBytes = 4'000'000;
    sizes.patternRuns = 1;
    sizes.clickRuns = 1;
    sizes.appendRuns = 1;
    sizes.sendLines = 20;
    sizes.pacedLines = 5;
    sizes.closeTrials = 5;
    sizes.startRuns = 2;
    sizes.tableRuns = 2;
    sizes.readOffsets = 20;
    return sizes;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (hasArgument(argc, argv, "--start-up-child"))
        return bench::runStartUpChild(argc, argv);
    if (hasArgument(argc, argv, "--cp949-table-child"))
        return bench::runCp949TableChild();
    if (hasArgument(argc, argv, "--script-font-child"))
        return bench::runScriptFontChild(argc, argv);
    if (hasArgument(argc, argv, "--flood-server"))
        return bench::runFloodServer(argc, argv);
    if (hasArgument(argc, argv, "--read-child"))
        return bench::runReadChild(argc, argv);

    const bool quick = hasArgument(argc, argv, "--quick");
    const bool strict = hasArgument(argc, argv, "--strict");
    const bench::Sizes sizes = quick ? quickSizes() : bench::Sizes{};

    dropRuntimeDirectoryNotices();
    bench::TimingApplication app(argc, argv);
    // What screen readers are handed for the transcript, as in the program.
    TranscriptAccessibleFactory::install();
    QTextStream(stdout) << u"zarp-bench: platform "_s << QGuiApplication::platformName() << u", "_s
                        << QThread::idealThreadCount() << u" cores"_s << (quick ? u", quick run"_s : u""_s)
                        << u"\n\n"_s;
    const QString only = argumentAfter(argc, argv, "--only");
    bench::Rows rows;
    const auto run = [&](const QString &name, const auto &figures) {
        if (only.isEmpty() || only == name) {
            const bench::Rows more = figures();
            rows.insert(rows.end(), more.begin(), more.end());
        }
    };
    {
        Window window;
        // Memory first, before the other figures leave memory behind.
        run(u"memory"_s, [&] { return bench::memoryFigures(window, app, sizes); });
        const QString self = QCoreApplication::applicationFilePath();
        run(u"flood"_s, [&] { return bench::floodFigures(window, app, self, sizes); });
        run(u"patterns"_s, [&] { return bench::patternFigures(window, app, self, sizes); });
        run(u"appends"_s, [&] { return bench::flatAppendFigures(window, sizes); });
        run(u"huge-line"_s, [&] { return bench::hugeLineFigures(window, app, sizes); });
        run(u"selection"_s, [&] { return bench::selectionFigures(window, sizes); });
        run(u"send"_s, [&] { return bench::sendLatencyFigures(window, sizes); });
        run(u"close"_s, [&] { return bench::closeDetectionFigures(window, sizes); });
    }
    run(u"start-up"_s, [&] { return bench::startUpFigures(QCoreApplication::applicationFilePath(), sizes); });
    run(u"cp949-table"_s,
        [&] { return bench::cp949TableFigures(QCoreApplication::applicationFilePath(), sizes); });
    run(u"script-fonts"_s,
        [&] { return bench::scriptFontFigures(QCoreApplication::applicationFilePath(), sizes); });
    bench::printTable(rows, quick);

    const bool allMet =
        std::all_of(rows.begin(), rows.end(), [](const bench::Row &row) { return row.met.value_or(true); });
    return strict && !allMet ? 1 : 0;
}
