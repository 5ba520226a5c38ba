#pragma once

#include "Report.h"

class Window;

namespace bench {

class TimingApplication;

/// How much work each figure does: the full run, or a short smoke run.
struct Sizes
{
    qint64 floodBytes = 1'000'000'000;
    qint64 memoryFloodBytes = 1ll << 30;
    qint64 hugeLineBytes = 16ll << 20;
    int floodRuns = 3;
    qint64 patternBytes = 200'000'000;
    int patternRuns = 3;
    int clickRuns = 5;
    int appendRuns = 9;
    int sendLines = 200;
    int pacedLines = 20;
    int closeTrials = 50;
    int startRuns = 10;
    int tableRuns = 5;
    int readOffsets = 200;
};

/// Peak and idle memory: run first, before other figures leave memory behind.
Rows memoryFigures(Window &window, TimingApplication &app, const Sizes &sizes);
/// Flood ingest against plain readers in processes of their own (program is
/// the benchmark itself, which serves the floods and reads as one of them),
/// the watchdog during it, and a click on the disconnect button in the
/// middle of one.
Rows floodFigures(Window &window, TimingApplication &app, const QString &program, const Sizes &sizes);
/// Floods of each pattern of Patterns.h, in turns with chat lines: the rate,
/// as a share of theirs, and the longest event and paint.
Rows patternFigures(Window &window, TimingApplication &app, const QString &program, const Sizes &sizes);
Rows flatAppendFigures(Window &window, const Sizes &sizes);
Rows hugeLineFigures(Window &window, TimingApplication &app, const Sizes &sizes);
Rows selectionFigures(Window &window, const Sizes &sizes);
Rows sendLatencyFigures(Window &window, const Sizes &sizes);
Rows closeDetectionFigures(Window &window, const Sizes &sizes);
/// Starts the benchmark program itself as a bare client, runs times.
Rows startUpFigures(const QString &program, const Sizes &sizes);

/// Starts the benchmark program itself, runs times, to make the code page
/// 949 table in a fresh process: how long it takes and what memory it holds.
Rows cp949TableFigures(const QString &program, const Sizes &sizes);
/// What each of those processes does: makes the table and prints the time
/// it took in nanoseconds and the resident memory it added in bytes.
int runCp949TableChild();

/// Starts the benchmark program itself, runs times, to show a line of each
/// of a few scripts in a fresh window: the paint that finds its fonts.
Rows scriptFontFigures(const QString &program, const Sizes &sizes);
/// What each of those processes does: prints each script's name, its
/// paint in nanoseconds and whether an installed font has it.
int runScriptFontChild(int argc, char **argv);

/// The bare client of the start-up figure: the window as the program shows
/// it; prints the moment it is on screen and ready for input, and ends.
int runStartUpChild(int argc, char **argv);

} // namespace bench
