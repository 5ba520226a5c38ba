/*
 * Fills the window's transcript up to its length bound, then times two things on it: selecting and
 * copying the whole text, and reading it at spread offsets through the accessibility interface.
 * Both measurements share the one filled transcript, so the fill comes first and the view is
 * emptied only after the last read. The times are collected in milliseconds and reduced to medians
 * and maxima for the two rows.
 */
#include "ChatWindow.h"
#include "Figures.h"
#include "TranscriptView.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

// The transcript filled up to its bound, of chat lines in Latin and Hangul.
void fillTranscript(frmMain &window)
{
    const QString line = u"[12:03:44] minji: 모두 선택해서 복사할 대화 한 줄입니다 - a line to copy, ok\r\n"_s;
    QString block;
    while (block.size() < (1 << 20))
        block += line;
    window.txtDisplay->setText(QString());
    // The block goes in while it still fits, then single lines fill the rest, so the loop ends
    // with less than one line of room.
    for (const QString &piece : {block, line}) {
        while (window.txtDisplay->textModel().length() + piece.size() <= TranscriptText::MaxLength) {
            QString text = piece;
            window.AppendToDisplay(text);
        }
    }
    QCoreApplication::processEvents();
}

// One call of a screen reader's read at each of `offsets` offsets spread
// over the text (after one to warm up), in ms each.
std::vector<double> timeReads(QAccessibleTextInterface &text, QAccessible::TextBoundaryType boundary,
                              int offsets)
{
    const int count = text.characterCount();
    int start = -1;
    int end = -1;
    (void)text.textAtOffset(count / 2, boundary, &start, &end);
    std::vector<double> times;
    for (int i = 0; i < offsets; ++i) {
        // The 64-bit product keeps count times i from overflowing int. With 1000 characters and 5
        // offsets this gives 0, 250, 500, 750 and 1000, the last being the end of the text; max()
        // avoids a division by zero for a single offset.
        const int offset = static_cast<int>(static_cast<qint64>(count) * i / std::max(1, offsets - 1));
        const Clock::time_point begin = Clock::now();
        (void)text.textAtOffset(offset, boundary, &start, &end);
        times.push_back(toMs(Clock::now() - begin));
    }
    return times;
}

} // namespace

Rows selectionFigures(Window &win, const Sizes &sizes)
{
    frmMain &window = win.w;
    TranscriptView &view = *window.txtDisplay;
    fillTranscript(window);
    std::vector<double> copies;
    std::vector<double> paints;
    qsizetype copied = 0;
    for (int run = 0; run < sizes.appendRuns; ++run) {
        // Each run starts from an unselected view that is already painted, so the repaint timed
        // below has the new selection to draw.
        view.clearSelection();
        view.viewport()->repaint();
        const Clock::time_point start = Clock::now();
        view.selectAll();
        view.copy();
        copies.push_back(toMs(Clock::now() - start));
        const Clock::time_point paintStart = Clock::now();
        view.viewport()->repaint();
        paints.push_back(toMs(Clock::now() - paintStart));
        // Read after both timings, so that fetching the text from the clipboard counts in neither.
        copied = QGuiApplication::clipboard()->text().size();
    }
    const qsizetype length = view.textModel().length();

    // What a screen reader asks at each caret move: the line, or the
    // character, at an offset.
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    const std::vector<double> byLine = timeReads(*text, QAccessible::LineBoundary, sizes.readOffsets);
    const std::vector<double> byCharacter = timeReads(*text, QAccessible::CharBoundary, sizes.readOffsets);
    view.setText(QString());
    const double copyMs = median(copies);
    // Copied, CR LF become LF: one character fewer a line.
    const bool whole = copied > 0 && copied < length && length > TranscriptText::MaxLength - 100;
    // The copy is judged by its median, and only if the text was whole; the reads by line are
    // judged by the slowest one. Repaints and reads by character are reported without a target.
    return {
        Row{u"select all of a full transcript and copy it (median); the repaint after"_s,
            number(copyMs) + u" ms; "_s + number(median(paints)) + u" ms; "_s + QString::number(copied)
                + u" of "_s + QString::number(length) + u" characters copied"_s,
            u"<= 100 ms"_s,
            {},
            whole && copyMs <= 100},
        Row{u"screen reader reads a full transcript by line (textAtOffset), "_s
                + QString::number(byLine.size()) + u" offsets: median, max"_s,
            number(median(byLine), 3) + u" ms, "_s + number(maximum(byLine), 3) + u" ms"_s, u"<= 1 ms"_s,
            u"by character: "_s + number(median(byCharacter), 3) + u" ms, "_s
                + number(maximum(byCharacter), 3) + u" ms"_s,
            maximum(byLine) <= 1},
    };
}

} // namespace bench
