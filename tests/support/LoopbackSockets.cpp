/*
 * Builds blocking loopback connections on the system's socket calls, with each descriptor owned by
 * a movable Fd. A Listener binds and listens in its constructor, accept() and connectTo() hand out
 * connected descriptors, and writeAll() and readSome() move bytes over them. Time limits come from
 * waitFor(), which polls before the call that could block.
 */
#include "LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace loopback {

namespace {

void setNoDelay(int fd)
{
    // Without this, small writes could be held back until earlier ones are acknowledged, which
    // would blur timings.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

sockaddr_in address(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

Fd &Fd::operator=(Fd &&other) noexcept
{
    // Moved onto itself, the object would otherwise close the very descriptor it is to keep.
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

Fd::~Fd()
{
    reset();
}

int Fd::release()
{
    // The -1 left behind keeps the old owner's destructor from closing what now belongs to
    // another.
    return std::exchange(m_fd, -1);
}

void Fd::reset()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

Listener::Listener(int backlog, quint16 port)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const int on = 1;
    // A fixed port may still have old connections in TIME_WAIT, which would make bind() fail.
    if (port != 0)
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound = address(port);
    socklen_t length = sizeof bound;
    // The order matters: getsockname() overwrites `bound` with the port bind() settled on, which
    // replaces a requested 0.
    if (!m_fd.valid() || ::bind(m_fd.get(), reinterpret_cast<const sockaddr *>(&bound), length) != 0
        || ::listen(m_fd.get(), backlog) != 0
        || ::getsockname(m_fd.get(), reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        qFatal("cannot listen on 127.0.0.1");
    m_port = ntohs(bound.sin_port);
}

Fd Listener::accept(int timeoutMs) const
{
    if (!waitFor(m_fd.get(), POLLIN, timeoutMs))
        return {};
    Fd client(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.valid())
        setNoDelay(client.get());
    return client;
}

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        // An error or hang-up on the socket counts as ready too; the caller's next call on it
        // tells which.
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

Fd connectTo(quint16 port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in peer = address(port);
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0)
        return {};
    setNoDelay(fd.get());
    return fd;
}

bool writeAll(int fd, QByteArrayView bytes, std::atomic<qint64> *written, const std::atomic<bool> *stop)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (stop && stop->load())
            return false;
        // The system may take only a part: of 10 bytes it takes 6, and the next round sends the
        // remaining 4. `stop` is looked at between sends, not during one that blocks.
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        left -= sent;
        if (written)
            *written += sent;
    }
    return true;
}

qint64 readSome(int fd, char *buffer, qint64 size, int timeoutMs)
{
    if (!waitFor(fd, POLLIN, timeoutMs))
        return -1;
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, static_cast<size_t>(size), 0);
        if (count >= 0)
            return count;
        // A reset connection wakes the poll, so it ends here as 0 and not as a timeout.
        if (errno != EINTR)
            return 0;
    }
}

} // namespace loopback
