#include "LoopbackPeer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTest>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include "LoopbackSockets.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#endif

LoopbackPeer::LoopbackPeer()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("LoopbackPeer: cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_accepted;
            // Only the latest connection is served: the one it replaces is
            // closed and let go, so that long runs hold no more than one.
            if (m_client)
                m_client->deleteLater();
            m_received.clear();
            m_client = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (socket == m_client)
                    m_received += socket->readAll();
            });
        }
    });
}

QTcpSocket *LoopbackPeer::client(int timeoutMs)
{
    // Null when none came in time.
    [[maybe_unused]] const bool came = QTest::qWaitFor([this] { return !m_client.isNull(); }, timeoutMs);
    return m_client;
}

bool LoopbackPeer::send(const QByteArray &bytes)
{
    QTcpSocket *socket = client();
    if (!socket)
        return false;
    socket->write(bytes);
    QDeadlineTimer deadline(TimeoutMs);
    while (socket->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            break;
    }
    return socket->bytesToWrite() == 0;
}

QByteArray LoopbackPeer::received(qsizetype atLeast, int timeoutMs)
{
    // Less than asked for when no more came in time: the caller compares.
    [[maybe_unused]] const bool came =
        QTest::qWaitFor([this, atLeast] { return m_received.size() >= atLeast; }, timeoutMs);
    return m_received;
}

void LoopbackPeer::closeClient()
{
    if (QTcpSocket *socket = client())
        socket->disconnectFromHost();
}

void LoopbackPeer::resetClient()
{
    QTcpSocket *socket = client();
    if (!socket)
        return;
    // A linger time of zero makes the close send RST instead of FIN.
    const linger abortive{1, 0};
#ifdef Q_OS_WIN
    ::setsockopt(static_cast<SOCKET>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char *>(&abortive), sizeof abortive);
#else
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
#endif
    socket->abort();
}

#ifdef Q_OS_WIN
quint16 LoopbackPeer::closedPort()
{
    // As below, with a Winsock socket. Winsock counts its start-ups: this
    // one is never ended, like the socket.
    static const SOCKET bound = [] {
        WSADATA data{};
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            qFatal("LoopbackPeer: no Winsock");
        const SOCKET socket =
            ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket == INVALID_SOCKET
            || ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            qFatal("LoopbackPeer: cannot bind on 127.0.0.1");
        return socket;
    }();
    sockaddr_in address{};
    int length = sizeof address;
    ::getsockname(bound, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}
#else
quint16 LoopbackPeer::closedPort()
{
    // Bound but never listening: a connection to it is refused at once, and
    // while the socket is open no other program (tests run side by side) can
    // be given the port. It stays open until the program ends.
    static const loopback::Fd bound = [] {
        loopback::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = loopback::address(0);
        if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            qFatal("LoopbackPeer: cannot bind on 127.0.0.1");
        return fd;
    }();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(bound.get(), reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}
#endif
