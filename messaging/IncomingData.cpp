#include "IncomingData.h"

#include "CommandTest.h"
#include "StreamSocket.h"

#include <utility>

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
    HandleText(std::move(arrival), m_sock.BrokenCarryOver(), m_sock.HasPartialCharacter());
}

void IncomingData::HandleText(QString text, qsizetype brokenCarryOver, bool cutInsideCharacter)
{
    if (brokenCarryOver > 0) {
        QString broken = text.first(brokenCarryOver);
        m_appendToDisplay(broken);
        text.remove(0, brokenCarryOver);
        if (text.isEmpty())
            return;
    }
    // TCP may join the close order to the line written before it, and a
    // relay to someone else's line: the last line is tested on its own.
    if (!cutInsideCharacter) {
        const qsizetype lastBreak = text.lastIndexOf(u'\n');
        if (MatchesCommand(QStringView(text).sliced(lastBreak + 1), CloseOrder)) {
            if (lastBreak >= 0) {
                QString before = text.first(lastBreak + 1);
                m_appendToDisplay(before);
            }
            m_sock.Close();
            m_enterOfflineMode();
            return;
        }
    }
    m_appendToDisplay(text);
}
