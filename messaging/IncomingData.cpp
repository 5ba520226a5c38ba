#include "IncomingData.h"

#include "CommandTest.h"
#include "StreamSocket.h"
#include "TextWriter.h"
#include "TranscriptAppend.h"
#include "TranscriptView.h"

#include <utility>

namespace {

// Where the text's last line (what follows its last LF) begins, if that line
// holds no more than `limit` characters besides spaces; -1 if it holds more.
// Found from the end, so that a huge arrival is not searched through.
qsizetype startOfShortLastLine(QStringView text, qsizetype limit)
{
    qsizetype start = text.size();
    qsizetype others = 0;
    while (start > 0 && text[start - 1] != u'\n') {
        if (text[start - 1] != u' ' && ++others > limit)
            return -1;
        --start;
    }
    return start;
}

} // namespace

IncomingData::IncomingData(StreamSocket &sock, TranscriptView &txtDisplay,
                           std::function<void()> enterOfflineMode)
    : m_sock(sock)
    , m_txtDisplay(txtDisplay)
    , m_enterOfflineMode(std::move(enterOfflineMode))
{
}

IncomingData::Cut IncomingData::closeOrderCut(QStringView text, qsizetype carriedOver, bool cutInsideCharacter)
{
    // TCP may join the close order to the line written before it, and a
    // relay to someone else's line: the last line is tested on its own.
    const QStringView rest = text.sliced(carriedOver);
    if (!rest.isEmpty() && !cutInsideCharacter) {
        const qsizetype lastLine = startOfShortLastLine(rest, CloseOrder.size());
        if (lastLine >= 0 && MatchesCommand(rest.sliced(lastLine), CloseOrder))
            return {carriedOver + lastLine, true};
    }
    return {text.size(), false};
}

void IncomingData::Sock_DataArrival(qint32 /*bytesTotal*/)
{
    if (m_sock.CanWriteData()) {
        writeArrival();
        return;
    }
    QString arrival;
    m_sock.GetData(arrival);
    HandleText(std::move(arrival), m_sock.CarriedOver(), m_sock.HasPartialCharacter());
}

// The settled path: the socket decodes into the transcript's own storage,
// and what the rule shows stays, its pieces joined.
void IncomingData::writeArrival()
{
    TranscriptText &transcript = m_txtDisplay.textModel();
    TextWriter out = transcript.beginWrite(m_sock.DataRoom());
    m_sock.GetData(out);
    const Cut cut = closeOrderCut(QStringView(out.begin(), out.size()), m_sock.CarriedOver(),
                                  m_sock.HasPartialCharacter());
    transcript.commitWrite(out, cut.shown);
    // The caret as AppendToDisplay leaves it, unless the text path would
    // have added nothing at all.
    if (cut.shown > 0 || !cut.closes)
        m_txtDisplay.setCaretPosition(transcript.length());
    if (cut.closes)
        obeyCloseOrder();
}

void IncomingData::HandleText(QString text, qsizetype carriedOver, bool cutInsideCharacter)
{
    const Cut cut = closeOrderCut(text, carriedOver, cutInsideCharacter);
    if (carriedOver > 0) {
        QString earlier = text.first(carriedOver);
        AppendToDisplay(m_txtDisplay, earlier);
    }
    // An arrival with nothing to show still leaves the caret at the end,
    // unless it was the carried-over text alone or the close order alone.
    if (cut.shown > carriedOver || (!cut.closes && carriedOver == 0)) {
        // The text itself, not a copy: an arrival may be megabytes.
        text.truncate(cut.shown);
        text.remove(0, carriedOver);
        AppendToDisplay(m_txtDisplay, text);
    }
    if (cut.closes)
        obeyCloseOrder();
}

void IncomingData::obeyCloseOrder()
{
    m_sock.Close();
    m_enterOfflineMode();
}
