#pragma once

#include <functional>

class StreamSocket;

/// Notices a connection that ended without an error, such as the server
/// closing it: each tick of the window's timer, while in Online mode, looks at
/// the socket's state once, and the first tick that finds it down goes back
/// to Offline mode, silently.
class ConnectionWatchdog final
{
public:
    ConnectionWatchdog(StreamSocket &sock, std::function<void()> enterOfflineMode);

    void Timer_Timer();

private:
    StreamSocket &m_sock;
    std::function<void()> m_enterOfflineMode;
};
