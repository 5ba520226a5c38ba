#include "StreamingPeer.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace {

// How long the peer waits for its client, and for the gate to open.
constexpr int AcceptWaitMs = 30'000;
constexpr auto GatePoll = std::chrono::milliseconds(1);
// How long the connection is kept once everything has been written.
constexpr int LingerMs = 600'000;
constexpr int ReadStepMs = 100;

} // namespace

StreamingPeer::StreamingPeer(QByteArray pattern, qint64 volume, QByteArray last, Ending ending, Gate gate)
    : m_pattern(std::move(pattern))
    , m_volume(volume)
    , m_last(std::move(last))
    , m_ending(ending)
    , m_open(gate == Gate::Open)
    , m_thread([this](loopback::PeerThread &peer) { serve(peer); }, 1)
{
}

std::chrono::steady_clock::time_point StreamingPeer::firstByte() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_firstByte.load()));
}

void StreamingPeer::serve(loopback::PeerThread &peer)
{
    if (!peer.accept(AcceptWaitMs))
        return;
    const auto gateDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AcceptWaitMs);
    while (!m_open.load() && !peer.stopping() && std::chrono::steady_clock::now() < gateDeadline)
        std::this_thread::sleep_for(GatePoll);

    const int fd = peer.client();
    m_firstByte = std::chrono::steady_clock::now().time_since_epoch().count();
    bool ok = true;
    for (qint64 left = m_pattern.isEmpty() ? 0 : m_volume; ok && left > 0;) {
        const qsizetype size = static_cast<qsizetype>(std::min<qint64>(left, m_pattern.size()));
        ok = loopback::writeAll(fd, QByteArrayView(m_pattern).first(size), &m_written, &peer.stopFlag());
        left -= size;
    }
    if (ok)
        ok = loopback::writeAll(fd, m_last, &m_written, &peer.stopFlag());
    // A normal close: the client gets every byte, then the end of the stream.
    if (m_ending == Ending::Close)
        ::shutdown(fd, SHUT_WR);
    m_finished = ok;
    // Wait, bounded, until the client has closed its side, so that closing
    // here cannot turn into a reset while bytes are still unread.
    std::array<char, 4096> sink{};
    for (int waited = 0; waited < LingerMs && !peer.stopping(); waited += ReadStepMs) {
        if (loopback::readSome(fd, sink.data(), sink.size(), ReadStepMs) == 0)
            break;
    }
}
