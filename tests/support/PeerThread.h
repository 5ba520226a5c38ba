#pragma once

#include "LoopbackSockets.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace loopback {

/// A peer on 127.0.0.1 that serves its clients on a thread of its own, for
/// volumes and timings that the event loop under test could not serve while
/// it is busy. The serving function runs once and takes clients with
/// accept(); stop() (and the destructor) end it, unblocking a read or write
/// on the client at once. Declare it as the last member of the peer it
/// serves for, so that it stops before what the serving function uses goes.
class PeerThread final
{
public:
    using Serve = std::function<void(PeerThread &)>;

    explicit PeerThread(Serve serve, int backlog = 8);
    ~PeerThread();
    Q_DISABLE_COPY_MOVE(PeerThread)

    [[nodiscard]] quint16 port() const { return m_listener.port(); }

    // For the serving function:
    /// Closes the client served so far and waits at most timeoutMs for the
    /// next; false when none came or the peer is stopping.
    bool accept(int timeoutMs);
    /// The client being served; -1 when there is none.
    [[nodiscard]] int client() const { return m_client; }
    void closeClient();
    [[nodiscard]] bool stopping() const { return m_stopping.load(); }
    [[nodiscard]] const std::atomic<bool> &stopFlag() const { return m_stopping; }

    /// Makes the serving function end soon; a blocked read or write returns.
    void stop();
    /// Waits until the serving function has returned.
    void join();

private:
    Listener m_listener;
    std::atomic<bool> m_stopping{false};
    std::mutex m_clientMutex; // stop() shuts the client down from the other thread
    int m_client = -1;
    std::thread m_thread;
};

} // namespace loopback
