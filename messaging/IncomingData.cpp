#include "IncomingData.h"

#include "CommandTest.h"
#include "StreamSocket.h"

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
                           std::function<void(QString &)> appendToDisplay)
    : m_sock(sock)
    , m_enterOfflineMode(std::move(enterOfflineMode))
    , m_appendToDisplay(std::move(appendToDisplay))
{
}

void IncomingData::Sock_DataArrival(qint32 /*bytesTotal*/)
{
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
