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
    // An arrival cut off inside a character is only part of what the server
    // wrote, so it is never a lone close order.
    if (!m_sock.HasPartialCharacter() && MatchesCommand(arrival, CloseOrder)) {
        m_sock.Close();
        m_enterOfflineMode();
        return;
    }
    m_appendToDisplay(arrival);
}
