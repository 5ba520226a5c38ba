#pragma once

#include "LoopbackSockets.h"

#include <vector>

/// A listening socket on 127.0.0.1 that never accepts and whose queue of
/// connections waiting to be accepted is full, so that a further connection
/// attempt hangs without an answer, as towards a host that accepts nothing.
class FullBacklogListener final
{
public:
    FullBacklogListener();
    Q_DISABLE_COPY_MOVE(FullBacklogListener)

    [[nodiscard]] quint16 port() const { return m_listener.port(); }
    /// Whether an attempt was seen to hang; false if the system kept accepting.
    [[nodiscard]] bool isFull() const { return m_full; }

private:
    // A backlog of zero leaves room for one or two connections on Linux.
    loopback::Listener m_listener{0};
    std::vector<loopback::Fd> m_fillers;
    bool m_full = false;
};
