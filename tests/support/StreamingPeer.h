#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>

/// A chat server on 127.0.0.1 for volumes that the test's own event loop
/// could not write while it is busy reading: on a thread of its own it
/// accepts one connection, writes `pattern` over and over until `volume`
/// bytes have gone (the last copy cut short), then `last`, and then closes
/// normally or keeps the connection open until the client closes it. It
/// writes as fast as the client takes the bytes.
class StreamingPeer final
{
public:
    enum class Ending { Close, StayOpen };

    StreamingPeer(QByteArray pattern, qint64 volume, QByteArray last = {}, Ending ending = Ending::Close);
    ~StreamingPeer();
    Q_DISABLE_COPY_MOVE(StreamingPeer)

    [[nodiscard]] quint16 port() const { return m_port; }
    /// How many bytes the client's system has taken so far.
    [[nodiscard]] qint64 written() const { return m_written.load(); }
    /// Whether everything has been written and the connection closed.
    [[nodiscard]] bool finished() const { return m_finished.load(); }

private:
    void serve();

    const QByteArray m_pattern;
    const qint64 m_volume;
    const QByteArray m_last;
    const Ending m_ending;
    int m_listener = -1;
    quint16 m_port = 0;
    std::mutex m_connectionMutex; // the test thread may shut the connection down
    int m_connection = -1;
    std::atomic<qint64> m_written{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
