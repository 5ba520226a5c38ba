/*
 * Runs a serving function on its own thread, where accept() replaces one client with the next.
 * Another thread may call stop(), which sets the flag before it takes the mutex to shut the client
 * down. The destructor does this and then joins.
 */
#include "PeerThread.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace loopback {

namespace {
// How often a wait for a client looks whether the peer is stopping.
constexpr int StopPollMs = 100;
} // namespace

PeerThread::PeerThread(Serve serve, int backlog)
    : m_listener(backlog)
    , m_thread([this, serve = std::move(serve)] {
        serve(*this);
        closeClient();
    })
{
}

PeerThread::~PeerThread()
{
    stop();
    join();
}

bool PeerThread::accept(int timeoutMs)
{
    closeClient();
    for (int waited = 0; waited < timeoutMs && !stopping(); waited += StopPollMs) {
        // A timeout of 250 ms is waited as 100, 100 and 50.
        Fd client = m_listener.accept(std::min(StopPollMs, timeoutMs - waited));
        if (client.valid()) {
            const std::lock_guard lock(m_clientMutex);
            // stop() may have run before the client was stored, finding nothing to shut down.
            if (stopping())
                return false;
            m_client = client.release();
            return true;
        }
    }
    return false;
}

void PeerThread::closeClient()
{
    const std::lock_guard lock(m_clientMutex);
    if (m_client >= 0)
        ::close(std::exchange(m_client, -1));
}

void PeerThread::stop()
{
    m_stopping = true;
    const std::lock_guard lock(m_clientMutex);
    // Not closed here, since the serving thread may still be using the descriptor.
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_RDWR);
}

void PeerThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace loopback
