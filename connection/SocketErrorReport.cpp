#include "SocketErrorReport.h"

#include "SocketError.h"
#include "StreamSocket.h"

#include <utility>

using namespace Qt::StringLiterals;

SocketErrorReport::SocketErrorReport(StreamSocket &sock, std::function<void()> enterOfflineMode,
                                     std::function<void(QString &)> appendToDisplay)
    : m_sock(sock)
    , m_enterOfflineMode(std::move(enterOfflineMode))
    , m_appendToDisplay(std::move(appendToDisplay))
{
}

// Offline mode comes first, so the report lands in the disabled transcript
// and stays on view until the next connection empties it.
void SocketErrorReport::Sock_Error(const SocketError &error)
{
    m_sock.Close();
    m_enterOfflineMode();
    QString heading = Heading.toString();
    m_appendToDisplay(heading);
    QString detail = u"- "_s + error.Description;
    m_appendToDisplay(detail);
}
