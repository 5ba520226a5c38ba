#include "FullBacklogListener.h"

#include <poll.h>
#include <sys/socket.h>

namespace {

// Connections the queue might take before it is full.
constexpr int MaxFillers = 16;
// An attempt that a listener with room answers completes at once on loopback.
constexpr int AnswerWaitMs = 200;

// Starts a connection attempt and says whether it completed in time.
bool attemptCompletes(int fd, quint16 port)
{
    const sockaddr_in address = loopback::address(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    if (!loopback::waitFor(fd, POLLOUT, AnswerWaitMs))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0;
}

} // namespace

FullBacklogListener::FullBacklogListener()
{
    for (int i = 0; i < MaxFillers && !m_full; ++i) {
        loopback::Fd filler(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!filler.valid())
            return;
        m_full = !attemptCompletes(filler.get(), port());
        m_fillers.push_back(std::move(filler));
    }
}
