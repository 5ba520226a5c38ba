#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

/// The server side of a chat connection for tests: listens on 127.0.0.1 and
/// controls exactly what reaches the client and when. Every wait is bounded.
class LoopbackPeer final : public QObject
{
public:
    static constexpr int TimeoutMs = 5000;

    LoopbackPeer();
    Q_DISABLE_COPY_MOVE(LoopbackPeer)

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    /// The connection accepted last, waiting for it if need be; null if none came.
    QTcpSocket *client(int timeoutMs = TimeoutMs);
    /// How many connections have been accepted so far.
    [[nodiscard]] int acceptedCount() const { return m_accepted; }
    /// Writes the bytes and waits until the system has taken them all.
    bool send(const QByteArray &bytes);
    /// Everything received from the client so far, waiting until at least
    /// `atLeast` bytes have come. To show that nothing else was sent, have
    /// the client send a marker afterwards and expect exactly that.
    QByteArray received(qsizetype atLeast = 0, int timeoutMs = TimeoutMs);
    /// Closes the connection from the server side (a normal FIN).
    void closeClient();
    /// Resets the connection from the server side (RST): the client's system
    /// drops the connection at once, as when a server crashes or aborts.
    void resetClient();

    /// A port on 127.0.0.1 that nothing listens on, held for the whole test
    /// program so that no other program can take it in the meantime.
    static quint16 closedPort();

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_received;
    int m_accepted = 0;
};
