#include "IncomingData.h"

#include "CommandTest.h"
#include "StreamSocket.h"
#include "TextWriter.h"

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

IncomingData::IncomingData(StreamSocket &sock, std::function<void()> enterOfflineMode,
                           std::function<void(QString &)> appendToDisplay, WriteToDisplay writeToDisplay)
    : m_sock(sock)
    , m_enterOfflineMode(std::move(enterOfflineMode))
    , m_appendToDisplay(std::move(appendToDisplay))
    , m_writeToDisplay(std::move(writeToDisplay))
{
}

void IncomingData::Sock_DataArrival(qint32 /*bytesTotal*/)
{
    if (m_writeToDisplay && m_sock.CanWriteData()) {
        m_closeOrdered = false;
        m_writeToDisplay(m_sock.DataRoom(), [this](TextWriter &out) { return writeArrival(out); });
        if (m_closeOrdered) {
            m_sock.Close();
            m_enterOfflineMode();
        }
        return;
    }
    QString arrival;
    m_sock.GetData(arrival);
    HandleText(std::move(arrival), m_sock.CarriedOver(), m_sock.HasPartialCharacter());
}

void IncomingData::HandleText(QString text, qsizetype carriedOver, bool cutInsideCharacter)
{
    if (carriedOver > 0) {
        QString earlier = text.first(carriedOver);
        m_appendToDisplay(earlier);
        text.remove(0, carriedOver);
        if (text.isEmpty())
            return;
    }
    // TCP may join the close order to the line written before it, and a
    // relay to someone else's line: the last line is tested on its own.
    if (!cutInsideCharacter) {
        const qsizetype lastLine = startOfShortLastLine(text, CloseOrder.size());
        if (lastLine >= 0 && MatchesCommand(QStringView(text).sliced(lastLine), CloseOrder)) {
            if (lastLine > 0) {
                QString before = text.first(lastLine);
                m_appendToDisplay(before);
            }
            m_sock.Close();
            m_enterOfflineMode();
            return;
        }
    }
    m_appendToDisplay(text);
}

// HandleText's rules, on text already written: what stays is what HandleText
// would show, its pieces joined.
qsizetype IncomingData::writeArrival(TextWriter &out)
{
    m_sock.GetData(out);
    const qsizetype carriedOver = m_sock.CarriedOver();
    const QStringView rest = QStringView(out.begin(), out.size()).sliced(carriedOver);
    if (rest.isEmpty() || m_sock.HasPartialCharacter())
        return out.size();
    const qsizetype lastLine = startOfShortLastLine(rest, CloseOrder.size());
    if (lastLine < 0 || !MatchesCommand(rest.sliced(lastLine), CloseOrder))
        return out.size();
    m_closeOrdered = true;
    return carriedOver + lastLine > 0 ? carriedOver + lastLine : -1;
}
