#pragma once

#include "LoopbackSockets.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace bench {

/// Chat lines of about 80 characters, Latin and Hangul mixed, each ending in
/// CR LF, repeated into a block that the flood peer writes again and again.
[[nodiscard]] QByteArray chatLinesBlock();
/// The line that ends every flood, so the client can tell it has all of it.
[[nodiscard]] QString floodEndMarker();

/// A peer in a thread of its own: it takes one client, writes the given bytes
/// as fast as the client reads them (block after block, then the end marker),
/// and holds the connection until the client closes it.
class FloodPeer
{
public:
    /// totalBytes is rounded down to whole blocks; the marker comes on top.
    FloodPeer(QByteArray block, qint64 totalBytes);
    ~FloodPeer();
    Q_DISABLE_COPY_MOVE(FloodPeer)

    [[nodiscard]] quint16 port() const { return m_listener.port(); }
    /// The peer writes nothing until told to.
    void start() { m_go = true; }
    /// How many bytes the flood holds, marker included.
    [[nodiscard]] qint64 floodBytes() const;
    /// When the first byte was handed to the system; valid once the flood ended.
    [[nodiscard]] Clock::time_point firstByte() const;
    /// Waits for the peer to finish: the client has closed, or it gave up.
    void join();

private:
    void run();

    Listener m_listener;
    QByteArray m_block;
    QByteArray m_marker;
    qint64 m_blocks = 0;
    std::atomic<bool> m_go{false};
    std::atomic<Clock::rep> m_firstByte{0};
    std::thread m_thread;
};

} // namespace bench
