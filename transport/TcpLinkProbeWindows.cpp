// The headers declare SIO_TCP_INFO (Windows 10 1703) only for programs that
// need that version; this one asks at run time and does without it.
#define NTDDI_VERSION 0x0A000003 // NTDDI_WIN10_RS2

#include "TcpLinkProbe.h"

// winsock2.h before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <mstcpip.h>
#include <windows.h>

#include <chrono>

namespace {

// The per-socket TCP options of Windows 10 1709 and later, by their values in
// the Windows SDK's ws2ipdef.h, which MinGW-w64's headers do not name yet.
// TCP_KEEPIDLE is the SDK's TCP_KEEPALIVE; all take a DWORD.
constexpr int TcpKeepIdleSeconds = 3;      // TCP_KEEPALIVE / TCP_KEEPIDLE
constexpr int TcpMaxRetransmitSeconds = 5; // TCP_MAXRT
constexpr int TcpKeepCount = 16;           // TCP_KEEPCNT
constexpr int TcpKeepIntervalSeconds = 17; // TCP_KEEPINTVL

bool setOption(SOCKET socket, int level, int option, DWORD value)
{
    return ::setsockopt(socket, level, option, reinterpret_cast<const char *>(&value), sizeof value) == 0;
}

DWORD milliseconds(std::chrono::milliseconds duration)
{
    return static_cast<DWORD>(duration.count());
}

// Seconds, rounded up: a timeout is never made shorter than asked.
DWORD wholeSeconds(std::chrono::milliseconds duration)
{
    return static_cast<DWORD>((duration.count() + 999) / 1000);
}

// Idle time, interval and count one by one (Windows 10 1709 and later); on
// older systems SIO_KEEPALIVE_VALS sets the first two, and the system's own
// count (ten probes since Vista) applies. A system that refuses both (Wine
// answers WSAENOPROTOOPT and WSAEOPNOTSUPP) keeps its own keepalive
// timings, hours rather than seconds: nothing worse than before.
void setKeepalive(SOCKET socket, const DeadLinkTimings &timings)
{
    (void)setOption(socket, SOL_SOCKET, SO_KEEPALIVE, TRUE);
    if (setOption(socket, IPPROTO_TCP, TcpKeepIdleSeconds, static_cast<DWORD>(timings.idle.count()))
        && setOption(socket, IPPROTO_TCP, TcpKeepIntervalSeconds,
                     static_cast<DWORD>(timings.probeInterval.count()))) {
        (void)setOption(socket, IPPROTO_TCP, TcpKeepCount, static_cast<DWORD>(timings.probes));
        return;
    }
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = milliseconds(timings.idle);
    values.keepaliveinterval = milliseconds(timings.probeInterval);
    DWORD returned = 0;
    (void)::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                     nullptr);
}

} // namespace

void TcpLinkProbe::watch(qintptr socketDescriptor, const DeadLinkTimings &timings)
{
    release();
    const auto socket = static_cast<SOCKET>(socketDescriptor);
    // A socket handle of our own for the same socket: the socket stays open
    // until the last handle to it is closed.
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(socket, ::GetCurrentProcessId(), &info) == 0) {
        const SOCKET duplicate = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                              &info, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (duplicate != INVALID_SOCKET)
            m_descriptor = static_cast<qintptr>(duplicate);
    }
    setKeepalive(socket, timings);
    // How long sent data may go unacknowledged before the connection is
    // dropped, in whole seconds (TCP_MAXRT, Windows Vista and later).
    (void)setOption(socket, IPPROTO_TCP, TcpMaxRetransmitSeconds, wholeSeconds(timings.unacknowledged));
}

// A FIN leaves our side in CLOSE_WAIT until we close it too; a reset (or a
// timeout) ends the connection at once, in CLOSED. SIO_TCP_INFO comes with
// Windows 10 1703; without it (older systems, Wine) the ending is Unknown
// and taken as a close.
TcpLinkProbe::Ending TcpLinkProbe::ending() const
{
    if (m_descriptor == NoDescriptor)
        return Ending::Unknown;
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    if (::WSAIoctl(static_cast<SOCKET>(m_descriptor), SIO_TCP_INFO, &version, sizeof version, &info,
                   sizeof info, &returned, nullptr, nullptr)
        != 0)
        return Ending::Unknown;
    switch (info.State) {
    case TCPSTATE_CLOSED:
        return Ending::Reset;
    case TCPSTATE_CLOSE_WAIT:
    case TCPSTATE_LAST_ACK:
        return Ending::Closed;
    default:
        return Ending::Unknown;
    }
}

void TcpLinkProbe::release()
{
    if (m_descriptor != NoDescriptor)
        ::closesocket(static_cast<SOCKET>(m_descriptor));
    m_descriptor = NoDescriptor;
}

qint64 TcpLinkProbe::sendNow(const char * /*data*/, qint64 /*size*/) const
{
    return 0;
}

qint64 TcpLinkProbe::bytesWaiting() const
{
    u_long waiting = 0;
    if (m_descriptor == NoDescriptor || ::ioctlsocket(static_cast<SOCKET>(m_descriptor), FIONREAD, &waiting) != 0)
        return 0;
    return static_cast<qint64>(waiting);
}
