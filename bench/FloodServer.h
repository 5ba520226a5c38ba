#pragma once

#include <QProcess>
#include <QString>

#include <optional>

namespace bench {

/// What the floods are timed by, for every reader alike: a chat server in a
/// process of its own (the benchmark program started with --flood-server),
/// so that no reader shares a process with its peer. It writes a pattern
/// over and over, then the close order "/X" as the last line, closes its
/// side, and takes the time from its first byte to the reader's close: a
/// plain reader closes at the end of the stream, the window at the close
/// order, once it has taken in everything before it.
class FloodServer final
{
public:
    /// Starts it, with the system's send buffer or one of sendBuffer bytes;
    /// port() is 0 when it did not come up.
    FloodServer(const QString &program, const QString &pattern, qint64 bytes, int sendBuffer = 0);
    ~FloodServer();
    Q_DISABLE_COPY_MOVE(FloodServer)

    [[nodiscard]] quint16 port() const { return m_port; }
    /// Waits for the reader's close: the bytes written and the seconds from
    /// the first byte to the close; none when the flood failed.
    struct Result
    {
        qint64 bytes = 0;
        double seconds = 0;
        [[nodiscard]] double megabytesPerSecond() const;
    };
    [[nodiscard]] std::optional<Result> result(int timeoutMs);
    /// The same without blocking the event loop's work: whether it is in yet.
    [[nodiscard]] bool done();

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_output;
};

/// The server's side: zarp-bench --flood-server PATTERN BYTES [PORT [SNDBUF]]
/// prints its port (the system's choice for 0), serves one client and
/// prints "BYTES NANOSECONDS".
int runFloodServer(int argc, char **argv);
/// A plain reader in a process of its own, as the client reads: zarp-bench
/// --read-child PORT reads the socket 1 MiB at a time to its end.
int runReadChild(int argc, char **argv);

} // namespace bench
