#pragma once

#include "PeerThread.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <chrono>

/// A chat server on 127.0.0.1 for volumes that the event loop under test
/// could not write while it is busy reading: on a thread of its own it
/// accepts one connection, writes `pattern` over and over until `volume`
/// bytes have gone (the last copy cut short), then `last`, and then closes
/// normally or keeps the connection open until the client closes it. It
/// writes as fast as the client takes the bytes: at once, or once start()
/// opens the gate.
class StreamingPeer final
{
public:
    enum class Ending { Close, StayOpen };
    enum class Gate { Open, Closed };

    StreamingPeer(QByteArray pattern, qint64 volume, QByteArray last = {}, Ending ending = Ending::Close,
                  Gate gate = Gate::Open);
    Q_DISABLE_COPY_MOVE(StreamingPeer)

    [[nodiscard]] quint16 port() const { return m_thread.port(); }
    /// Lets a peer made with a closed gate write, once its client is there.
    void start() { m_open = true; }
    /// How many bytes the stream holds: the volume and the last bytes.
    [[nodiscard]] qint64 streamBytes() const { return m_volume + m_last.size(); }
    /// How many bytes the client's system has taken so far.
    [[nodiscard]] qint64 written() const { return m_written.load(); }
    /// When the first byte was handed to the system; the clock's zero until then.
    [[nodiscard]] std::chrono::steady_clock::time_point firstByte() const;
    /// Whether everything has been written (and the connection closed, with
    /// Ending::Close).
    [[nodiscard]] bool finished() const { return m_finished.load(); }

private:
    void serve(loopback::PeerThread &peer);

    const QByteArray m_pattern;
    const qint64 m_volume;
    const QByteArray m_last;
    const Ending m_ending;
    std::atomic<bool> m_open;
    std::atomic<qint64> m_written{0};
    std::atomic<std::chrono::steady_clock::rep> m_firstByte{0};
    std::atomic<bool> m_finished{false};
    loopback::PeerThread m_thread; // last: it stops before the members above go
};
