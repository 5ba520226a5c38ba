#pragma once

#include "LoopbackSockets.h"
#include "frmMain.h"

#include <QObject>

#include <functional>
#include <optional>

namespace bench {

/// Waits, running the event loop, until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

/// The real chat window, shown, with the moments it changes mode taken down by
/// an event filter, so that a latency never includes how often a wait looks.
class BenchWindow final : public QObject
{
public:
    BenchWindow();
    ~BenchWindow() override;
    Q_DISABLE_COPY_MOVE(BenchWindow)

    frmMain &window() { return m_window; }

    [[nodiscard]] bool online() const;
    /// Connects to the peer on 127.0.0.1 and waits for Online mode.
    bool connectTo(quint16 port);
    /// Clicks the disconnect button if still online.
    void disconnect();

    /// When the window last returned to Offline mode, if it has since the last forget().
    [[nodiscard]] std::optional<Clock::time_point> wentOffline() const { return m_wentOffline; }
    void forget() { m_wentOffline.reset(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    frmMain m_window{[] {}};
    std::optional<Clock::time_point> m_wentOffline;
};

} // namespace bench
