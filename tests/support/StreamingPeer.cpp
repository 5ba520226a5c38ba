#include "StreamingPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// How long the peer waits for the client to connect, and between polls to
// see whether the test has given up.
constexpr int AcceptWaitMs = 30'000;
constexpr int PollStepMs = 100;
// How long the connection is kept once everything has been written.
constexpr int LingerMs = 600'000;

// Writes all the bytes, unless the test stops the peer; MSG_NOSIGNAL so that
// a client that has gone makes the write fail instead of ending the process.
bool writeAll(int fd, const char *data, qsizetype size, const std::atomic<bool> &stopping,
              std::atomic<qint64> &written)
{
    while (size > 0 && !stopping.load()) {
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent < 0)
            return false;
        data += sent;
        size -= sent;
        written += sent;
    }
    return size == 0;
}

} // namespace

StreamingPeer::StreamingPeer(QByteArray pattern, qint64 volume, QByteArray last, Ending ending)
    : m_pattern(std::move(pattern))
    , m_volume(volume)
    , m_last(std::move(last))
    , m_ending(ending)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), length) != 0
        || ::listen(m_listener, 1) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("StreamingPeer: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

StreamingPeer::~StreamingPeer()
{
    m_stopping = true;
    // A write that blocks because the client has stopped reading returns now.
    {
        const std::lock_guard lock(m_connectionMutex);
        if (m_connection >= 0)
            ::shutdown(m_connection, SHUT_RDWR);
    }
    m_thread.join();
    ::close(m_listener);
}

void StreamingPeer::serve()
{
    pollfd waiting{m_listener, POLLIN, 0};
    for (int waited = 0; waited < AcceptWaitMs && !m_stopping.load(); waited += PollStepMs) {
        if (::poll(&waiting, 1, PollStepMs) == 1)
            break;
    }
    if (m_stopping.load() || !(waiting.revents & POLLIN))
        return;
    const int fd = ::accept(m_listener, nullptr, nullptr);
    if (fd < 0)
        return;
    {
        const std::lock_guard lock(m_connectionMutex);
        m_connection = fd;
    }

    bool ok = true;
    for (qint64 left = m_pattern.isEmpty() ? 0 : m_volume; ok && left > 0;) {
        const qsizetype size = static_cast<qsizetype>(std::min<qint64>(left, m_pattern.size()));
        ok = writeAll(fd, m_pattern.constData(), size, m_stopping, m_written);
        left -= size;
    }
    if (ok)
        ok = writeAll(fd, m_last.constData(), m_last.size(), m_stopping, m_written);
    // A normal close: the client gets every byte, then the end of the stream.
    if (m_ending == Ending::Close)
        ::shutdown(fd, SHUT_WR);
    m_finished = ok;
    if (!m_stopping.load()) {
        // Wait, bounded, until the client has closed its side, so that closing
        // here cannot turn into a reset while bytes are still unread.
        char sink[4096];
        pollfd reading{fd, POLLIN, 0};
        for (int waited = 0; waited < LingerMs && !m_stopping.load(); waited += PollStepMs) {
            if (::poll(&reading, 1, PollStepMs) == 1 && ::recv(fd, sink, sizeof sink, 0) <= 0)
                break;
        }
    }
    const std::lock_guard lock(m_connectionMutex);
    m_connection = -1;
    ::close(fd);
}
