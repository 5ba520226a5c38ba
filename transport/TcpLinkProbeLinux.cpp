#include "TcpLinkProbe.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void setOption(int descriptor, int level, int option, int value)
{
    // A system that refuses one of them leaves the connection as it would
    // have been without it: nothing worse than before.
    (void)::setsockopt(descriptor, level, option, &value, sizeof value);
}

} // namespace

void TcpLinkProbe::watch(qintptr socketDescriptor, const DeadLinkTimings &timings)
{
    release();
    const int descriptor = static_cast<int>(socketDescriptor);
    m_descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    setOption(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(timings.idle.count()));
    setOption(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(timings.probeInterval.count()));
    setOption(descriptor, IPPROTO_TCP, TCP_KEEPCNT, timings.probes);
    setOption(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(timings.unacknowledged.count()));
}

// A FIN leaves our side in CLOSE_WAIT until we close it too; a reset (or a
// timeout) ends the connection at once, in CLOSE.
TcpLinkProbe::Ending TcpLinkProbe::ending() const
{
    if (m_descriptor == NoDescriptor)
        return Ending::Unknown;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(static_cast<int>(m_descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return Ending::Unknown;
    switch (info.tcpi_state) {
    case TCP_CLOSE:
        return Ending::Reset;
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
        return Ending::Closed;
    default:
        return Ending::Unknown;
    }
}

void TcpLinkProbe::release()
{
    if (m_descriptor != NoDescriptor)
        ::close(static_cast<int>(m_descriptor));
    m_descriptor = NoDescriptor;
}

qint64 TcpLinkProbe::sendNow(const char *data, qint64 size) const
{
    if (m_descriptor == NoDescriptor || size <= 0)
        return 0;
    // No SIGPIPE for a connection the peer has closed: the socket reports that.
    const ssize_t sent =
        ::send(static_cast<int>(m_descriptor), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? sent : 0;
}

qint64 TcpLinkProbe::bytesWaiting() const
{
    int waiting = 0;
    if (m_descriptor == NoDescriptor || ::ioctl(static_cast<int>(m_descriptor), FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}
