#include "ConnectionWatchdog.h"

#include "StreamSocket.h"

#include <utility>

ConnectionWatchdog::ConnectionWatchdog(StreamSocket &sock, std::function<void()> enterOfflineMode)
    : m_sock(sock)
    , m_enterOfflineMode(std::move(enterOfflineMode))
{
}

void ConnectionWatchdog::Timer_Timer()
{
    if (m_sock.State() == StreamSocket::SocketState::Connected)
        return;
    // Closed even though it is down, so that the next attempt starts clean.
    m_sock.Close();
    m_enterOfflineMode(); // stops the timer, so a lost connection is acted on once
}
