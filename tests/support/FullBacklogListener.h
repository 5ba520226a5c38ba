#pragma once

#include <QtGlobal>

#include <vector>

/// A listening socket on 127.0.0.1 that never accepts and whose queue of
/// connections waiting to be accepted is full, so that a further connection
/// attempt hangs without an answer, as towards a host that accepts nothing.
class FullBacklogListener final
{
public:
    FullBacklogListener();
    ~FullBacklogListener();
    Q_DISABLE_COPY_MOVE(FullBacklogListener)

    [[nodiscard]] quint16 port() const { return m_port; }
    /// Whether an attempt was seen to hang; false if the system kept accepting.
    [[nodiscard]] bool isFull() const { return m_full; }

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
    bool m_full = false;
};
