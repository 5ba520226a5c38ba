#include "ChatWindow.h"
#include "Figures.h"
#include "TranscriptView.h"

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
    for (const QString &piece : {block, line}) {
        while (window.txtDisplay->length() + piece.size() <= TranscriptText::MaxLength) {
            QString text = piece;
            window.AppendToDisplay(text);
        }
    }
    QCoreApplication::processEvents();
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
        view.clearSelection();
        view.viewport()->repaint();
        const Clock::time_point start = Clock::now();
        view.selectAll();
        view.copy();
        copies.push_back(toMs(Clock::now() - start));
        const Clock::time_point paintStart = Clock::now();
        view.viewport()->repaint();
        paints.push_back(toMs(Clock::now() - paintStart));
        copied = QGuiApplication::clipboard()->text().size();
    }
    const qsizetype length = view.length();
    view.setText(QString());
    const double copyMs = median(copies);
    // Copied, CR LF become LF: one character fewer a line.
    const bool whole = copied > 0 && copied < length && length > TranscriptText::MaxLength - 100;
    return {
        Row{u"select all of a full transcript and copy it (median); the repaint after"_s,
            number(copyMs) + u" ms; "_s + number(median(paints)) + u" ms; "_s + QString::number(copied)
                + u" of "_s + QString::number(length) + u" characters copied"_s,
            u"<= 100 ms"_s, {}, whole && copyMs <= 100},
    };
}

} // namespace bench
