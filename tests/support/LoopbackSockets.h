#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <cstdint>

// Plain blocking sockets on 127.0.0.1 for the benchmark's peer threads and for
// the read-only reference client: no event loop, so nothing of Qt is measured
// on the peer's side.
namespace bench {

using Clock = std::chrono::steady_clock;

/// An open file descriptor, closed on destruction.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd &&other) noexcept : m_fd(other.release()) {}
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

/// A listening socket on 127.0.0.1 with a port of the system's choosing.
class Listener
{
public:
    Listener();
    [[nodiscard]] quint16 port() const { return m_port; }
    /// Waits at most timeoutMs for a client; an invalid Fd when none came.
    [[nodiscard]] Fd accept(int timeoutMs) const;

private:
    Fd m_fd;
    quint16 m_port = 0;
};

/// A blocking client connection to 127.0.0.1:port, with TCP_NODELAY on.
[[nodiscard]] Fd connectLoopback(quint16 port);
/// Writes everything; false if the peer went away.
bool writeAll(int fd, QByteArrayView bytes);
/// Reads into the buffer, waiting at most timeoutMs: the byte count; 0 at the
/// end of the stream or when the connection failed; -1 when the time ran out.
qint64 readSome(int fd, char *buffer, qint64 size, int timeoutMs);

} // namespace bench
