#pragma once

#include "TcpLinkProbe.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>
#include <QObject>
#include <QString>

class QTcpSocket;

/// The connection's QTcpSocket, in a thread of its own (moveToThread), where
/// it reads from the system. Under a flood the read is a quarter of the
/// client's work: on loopback the acknowledgement it sends runs the sender's
/// side of TCP and wakes the sender within the read. Here that runs beside
/// the window's decoding rather than before it.
///
/// The owner calls the slots below through queued invocations, so they run
/// in the reader's thread, in the order they were made; only take(),
/// holdsBytes() and writeNow() are called from the owner's thread directly.
/// Each signal carries the generation of the connection it belongs to
/// (connectTo(), abort()), and reaches the owner queued, in the order the
/// socket made it.
///
/// What the socket reads, in small steps while the system holds little, is
/// moved into a buffer that the owner takes whole. At most `limit` bytes
/// wait there, and at most as many in the socket's own buffer; beyond that
/// the socket stops reading, and the system tells the server to wait.
class SocketReader final : public QObject
{
    Q_OBJECT

public:
    explicit SocketReader(qint64 limit);
    ~SocketReader() override;
    Q_DISABLE_COPY_MOVE(SocketReader)

    // In the reader's thread.
    void connectTo(quint64 generation, const QString &host, quint16 port, const DeadLinkTimings &timings);
    /// Drops the connection or attempt, silently, and what it read.
    void abort(quint64 generation);
    /// Writes and hands the bytes to the system at once; written() tells
    /// when they and all before them are gone.
    void write(const QByteArray &bytes, quint64 sequence);
    /// Moves what the socket holds into the buffer, as far as it has room.
    void readWaiting();
    /// Before the thread ends: the socket is dropped with nothing reported.
    void shutdown();

    // In the owner's thread.
    /// Swaps the waiting bytes into `into`, which must be empty. Returns
    /// whether the socket still holds bytes that did not fit: then
    /// readWaiting() is due.
    [[nodiscard]] bool take(QByteArray &into);
    /// Whether bytes read from the system are still to be taken.
    [[nodiscard]] bool holdsBytes() const;
    /// Writes what the system takes of the bytes now, without a turn of
    /// the reader's thread (TcpLinkProbe::sendNow), if the connection is
    /// still that of `generation`; returns how many it took.
    [[nodiscard]] qint64 writeNow(quint64 generation, QByteArrayView bytes);

Q_SIGNALS:
    void stateChanged(quint64 generation, QAbstractSocket::SocketState state);
    void connected(quint64 generation);
    /// Bytes wait to be taken; not raised again until take() has been called.
    void bytesArrived(quint64 generation);
    void disconnected(quint64 generation);
    /// What write() was given up to `sequence` has all gone to the system.
    void written(quint64 generation, quint64 sequence);
    /// `wasUp`: the connection had come up. `reset`: the system saw the far
    /// side reset it.
    void failed(quint64 generation, QAbstractSocket::SocketError error, const QString &description, bool wasUp,
                bool reset);

private:
    void onConnected();
    void onBytesWritten();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void releaseProbe();

    const qint64 m_limit;
    QTcpSocket *m_socket; // a child: it moves to the thread with this object
    DeadLinkTimings m_timings;
    quint64 m_generation = 0;
    quint64 m_lastWrite = 0;

    // Changed in the reader's thread, and written through from the owner's.
    mutable QMutex m_probeMutex;
    TcpLinkProbe m_probe;
    quint64 m_probeGeneration = 0;

    mutable QMutex m_mutex; // guards the three below
    QByteArray m_arrived;
    bool m_ownerNotified = false;
    bool m_socketHoldsMore = false;
};
