#include "LoopbackPeer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTest>

#include <sys/socket.h>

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
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
    socket->abort();
}

quint16 LoopbackPeer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
