#pragma once

#include <QtGlobal>

#include <chrono>

/// How soon a connection whose far side has gone silent is given up: the
/// keepalive probes that find an idle connection dead, and the longest time
/// sent data may go unacknowledged.
struct DeadLinkTimings
{
    std::chrono::seconds idle{20};
    std::chrono::seconds probeInterval{5};
    int probes = 4;
    std::chrono::milliseconds unacknowledged{30'000};
};

/// A second descriptor of a connected TCP socket. Qt closes its own as soon
/// as it learns that the connection ended, and reports a reset as it reports
/// a close (RemoteHostClosedError, in 6.4 and 6.8 alike); this one keeps the
/// socket open long enough to ask the system how it ended. Qt's own
/// keepalive option is on or off, with the system's timings. It is also a
/// way for a line to reach the system without waiting for the socket's
/// thread.
///
/// One implementation for each system (TcpLinkProbeLinux.cpp,
/// TcpLinkProbeWindows.cpp). An option the system does not offer is left
/// out: the connection is then as it would be without it, and ending()
/// may answer Unknown.
class TcpLinkProbe final
{
public:
    /// How the connection ended, as the system saw it.
    enum class Ending { Unknown, Closed, Reset };

    TcpLinkProbe() = default;
    ~TcpLinkProbe() { release(); }
    Q_DISABLE_COPY_MOVE(TcpLinkProbe)

    /// Takes a second descriptor of the socket and sets the timings on it.
    void watch(qintptr socketDescriptor, const DeadLinkTimings &timings);
    /// Whether a descriptor is held: the connection came up.
    [[nodiscard]] bool watching() const { return m_descriptor != NoDescriptor; }
    /// Once Qt has reported that the far side closed: whether it closed
    /// normally (FIN) or reset the connection (RST).
    [[nodiscard]] Ending ending() const;
    /// Lets go of the descriptor; the socket closes once Qt's is closed too.
    void release();
    /// Writes what the system takes of the bytes at once, never waiting,
    /// and returns how many it took: none when its buffer is full, on a
    /// failure (the socket reports that as it writes the rest), and on
    /// Windows, where whether the descriptor waits is not known.
    [[nodiscard]] qint64 sendNow(const char *data, qint64 size) const;
    /// How many received bytes the system holds that nobody has read yet;
    /// 0 when it does not say.
    [[nodiscard]] qint64 bytesWaiting() const;

private:
    // A file descriptor on Linux, a SOCKET handle on Windows.
    static constexpr qintptr NoDescriptor = -1;
    qintptr m_descriptor = NoDescriptor;
};
