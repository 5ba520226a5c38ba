#include "ChatWindow.h"
#include "Figures.h"
#include "TranscriptView.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr qsizetype AppendChars = 1024;
// Each run times this many appends, in batches that start from the same
// transcript, so that the screen-rate paints fall into every run alike.
constexpr int Batches = 8;
constexpr int AppendsPerBatch = 1024;

// 1 KiB of chat lines, Latin and Hangul, each ending in CR LF.
QString kibibyteOfLines()
{
    const QString line = u"[12:03:44] minji: 1 KiB 덩어리 안의 한 줄입니다 - a line of one append, ok"_s;
    QString text;
    while (text.size() + line.size() + 2 <= AppendChars)
        text += line + u"\r\n"_s;
    text += QString(AppendChars - text.size() - 2, u'.') + u"\r\n"_s;
    return text;
}

// The transcript as a session leaves it: grown by appends, and at the bound
// after trims have already happened, so that no one-off growth of the text's
// buffer is counted as the cost of an append.
void prepareTranscript(frmMain &window, qsizetype length, const QString &piece)
{
    window.txtDisplay->setText(QString());
    const bool atBound = length >= TranscriptText::MaxLength;
    bool trimmed = false;
    while (atBound ? !trimmed : window.txtDisplay->textModel().length() + piece.size() <= length) {
        const qsizetype before = window.txtDisplay->textModel().length();
        QString text = piece;
        window.AppendToDisplay(text);
        trimmed = window.txtDisplay->textModel().length() < before;
    }
    QCoreApplication::processEvents();
}

// The mean cost of one append: the procedure the receive path calls, trims
// included. The event loop runs between appends, as between arrivals, but is
// not timed: its paints come at the screen's rate, whatever the appends, and
// cost what the rows in view cost (the figures under flood show them).
// At the bound the transcript needs no preparing again: it stays there.
double meanAppendMicroseconds(frmMain &window, qsizetype startLength, const QString &piece)
{
    std::chrono::nanoseconds spent{};
    for (int batch = 0; batch < Batches; ++batch) {
        if (batch == 0 || startLength < TranscriptText::MaxLength)
            prepareTranscript(window, startLength, piece);
        for (int i = 0; i < AppendsPerBatch; ++i) {
            QString text = piece;
            const Clock::time_point start = Clock::now();
            window.AppendToDisplay(text);
            spent += Clock::now() - start;
            QCoreApplication::processEvents();
        }
    }
    return std::chrono::duration<double, std::micro>(spent).count() / (Batches * AppendsPerBatch);
}

} // namespace

Rows flatAppendFigures(Window &win, const Sizes &sizes)
{
    frmMain &window = win.w;
    const QString piece = kibibyteOfLines();
    struct Start
    {
        QString name;
        qsizetype length;
    };
    // At the bound every append overflows it, so the trims are part of the cost.
    const std::vector<Start> starts{
        {u"empty"_s, 0},
        {u"1 Mi"_s, 1 << 20},
        {u"4 Mi (at the bound)"_s, TranscriptText::MaxLength},
    };
    // The lengths take turns, run by run: the machine's own slow and fast
    // spells (seen here to last seconds and to halve or double the cost)
    // then fall on all of them alike instead of on one, which the ratio
    // would take for the cost of a long transcript.
    std::vector<std::vector<double>> runs(starts.size());
    for (int run = 0; run < sizes.appendRuns; ++run) {
        for (std::size_t i = 0; i < starts.size(); ++i)
            runs[i].push_back(meanAppendMicroseconds(window, starts[i].length, piece));
    }
    std::vector<double> costs;
    QStringList measured;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        costs.push_back(median(runs[i]));
        measured << starts[i].name + u": "_s + number(costs.back(), 2) + u" µs"_s;
    }
    window.txtDisplay->setText(QString());
    const double fastest = *std::min_element(costs.begin(), costs.end());
    const double ratio = maximum(costs) / fastest;
    return {
        Row{u"flat appends: 1 KiB append, mean over 8 Ki, by transcript length"_s,
            measured.join(u"; "_s),
            {},
            {},
            {}},
        Row{u"flat appends: slowest / fastest"_s, number(ratio, 2), u"<= 1.5"_s, {}, ratio <= 1.5},
    };
}

} // namespace bench
