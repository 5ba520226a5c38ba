#include "ChildProcess.h"
#include "ClientStart.h"
#include "Figures.h"
#include "TranscriptAppend.h"
#include "TranscriptView.h"
#include "frmMain.h"

#include <QApplication>
#include <QFontDatabase>
#include <QList>
#include <QTextStream>
#include <QWindow>

#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr std::chrono::seconds ChildTimeout{20};

// A line of each script, in the order the child shows them: first scripts
// that any font with their characters can draw, then complex ones, for which
// Qt takes only a font that shapes them (`system`: whether one is installed
// is told beside the figure).
struct Sample
{
    QString name;
    char16_t first;
    std::optional<QFontDatabase::WritingSystem> system;
};
const Sample Samples[] = {
    {u"Arabic"_s, 0x0628, {}},
    {u"Han"_s, 0x4E00, {}},
    {u"Thai"_s, 0x0E01, {}},
    {u"Syriac"_s, 0x0710, QFontDatabase::Syriac},
    {u"Devanagari"_s, 0x0915, QFontDatabase::Devanagari},
    {u"Tamil"_s, 0x0B95, QFontDatabase::Tamil},
};
constexpr auto ExposeTimeout = std::chrono::seconds(5);

QString lineOf(char16_t first)
{
    QString line;
    for (char16_t unit = first; unit < first + 8; ++unit)
        line += QChar(unit);
    return line + u"\r\n"_s;
}

} // namespace

// Qt finds the fonts of a script when it first shapes text in it, once in
// a process: each line is shown in the real window and its paint timed.
int runScriptFontChild(int argc, char **argv)
{
    dropRuntimeDirectoryNotices();
    QApplication app(argc, argv);
    setUpClientApplication();
    frmMain window;
    window.show();
    const Clock::time_point shown = Clock::now();
    while (!(window.windowHandle() != nullptr && window.windowHandle()->isExposed())
           && Clock::now() - shown < ExposeTimeout)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto *view = window.findChild<TranscriptView *>(u"txtDisplay"_s);
    if (view == nullptr || !window.windowHandle()->isExposed())
        return 1;
    QString start = u"연결되었습니다 ready\r\n"_s;
    AppendToDisplay(*view, start);
    view->viewport()->repaint();
    QTextStream out(stdout);
    for (const Sample &sample : Samples) {
        QString line = lineOf(sample.first);
        AppendToDisplay(*view, line);
        const Clock::time_point started = Clock::now();
        view->viewport()->repaint();
        const bool covered = !sample.system || !QFontDatabase::families(*sample.system).isEmpty();
        out << sample.name << u' ' << std::chrono::nanoseconds(Clock::now() - started).count() << u' '
            << (covered ? 1 : 0) << Qt::endl;
    }
    return 0;
}

Rows scriptFontFigures(const QString &program, const Sizes &sizes)
{
    std::map<QString, std::vector<double>> times;
    std::map<QString, bool> covered;
    int runs = 0;
    for (; runs < sizes.tableRuns; ++runs) {
        const std::optional<QByteArray> output = childOutput(program, u"--script-font-child"_s, ChildTimeout);
        if (!output)
            break;
        const QList<QByteArray> lines = output->split('\n');
        if (lines.size() != static_cast<qsizetype>(std::size(Samples)))
            break;
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            const QString name = QString::fromLatin1(fields.value(0));
            times[name].push_back(toMs(std::chrono::nanoseconds(fields.value(1).toLongLong())));
            covered[name] = fields.value(2) == "1";
        }
    }
    const bool complete = runs == sizes.tableRuns;
    QString paints;
    QString uncovered;
    for (const Sample &sample : Samples) {
        if (!paints.isEmpty())
            paints += u", "_s;
        paints += sample.name + u' ' + number(median(times[sample.name])) + u" ms"_s;
        if (!covered[sample.name])
            uncovered += (uncovered.isEmpty() ? u""_s : u", "_s) + sample.name;
    }
    return {
        Row{u"the first line of a script in a process: its paint, median of "_s
                + QString::number(sizes.tableRuns) + u" fresh processes"_s,
            complete ? paints : u"child failed"_s,
            {},
            complete && !uncovered.isEmpty() ? u"no installed font has "_s + uncovered : QString(),
            {}},
    };
}

} // namespace bench
