#include "LoopbackPeer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTest>

LoopbackPeer::LoopbackPeer()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("LoopbackPeer: cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_accepted;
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
    QDeadlineTimer deadline(timeoutMs);
    while (!m_client && !deadline.hasExpired())
        QTest::qWait(5);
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
    QDeadlineTimer deadline(timeoutMs);
    while (m_received.size() < atLeast && !deadline.hasExpired())
        QTest::qWait(5);
    return m_received;
}

void LoopbackPeer::closeClient()
{
    if (QTcpSocket *socket = client())
        socket->disconnectFromHost();
}

quint16 LoopbackPeer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
