#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <netinet/in.h>

#include <atomic>

// Plain blocking sockets on 127.0.0.1 for peers on threads of their own and
// for reference clients: no event loop, so nothing of Qt runs on that side.
namespace loopback {

/// 127.0.0.1 with the given port (0: the system's choice).
[[nodiscard]] sockaddr_in address(quint16 port);

/// An open file descriptor, closed on destruction.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd &&other) noexcept
        : m_fd(other.release())
    {
    }
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

/// A listening socket on 127.0.0.1 with a port of the system's choosing (or
/// the one given); the program stops when none can be made, since no test or
/// figure can go on.
class Listener
{
public:
    explicit Listener(int backlog = 8, quint16 port = 0);
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] int get() const { return m_fd.get(); }
    /// Waits at most timeoutMs for a client, with TCP_NODELAY on; an invalid
    /// Fd when none came.
    [[nodiscard]] Fd accept(int timeoutMs) const;

private:
    Fd m_fd;
    quint16 m_port = 0;
};

/// Waits at most timeoutMs for the events on fd; false when the time ran out.
bool waitFor(int fd, short events, int timeoutMs);
/// A blocking client connection to 127.0.0.1:port, with TCP_NODELAY on.
[[nodiscard]] Fd connectTo(quint16 port);
/// Writes everything, adding each part the system took to `written` when
/// given; false if the peer went away (never a SIGPIPE) or `stop` was set.
bool writeAll(int fd, QByteArrayView bytes, std::atomic<qint64> *written = nullptr,
              const std::atomic<bool> *stop = nullptr);
/// Reads into the buffer, waiting at most timeoutMs: the byte count; 0 at the
/// end of the stream or when the connection failed; -1 when the time ran out.
qint64 readSome(int fd, char *buffer, qint64 size, int timeoutMs);

} // namespace loopback
