/*
 * Measures the time from a server closing its connection to the chat window's return to Offline
 * mode. For each trial the window connects and releases the peer, whose thread waits a random
 * moment, notes the time and closes. The two threads share only atomics: the released trial number
 * going one way, the close times coming back. A trial that fails to connect or times out ends the
 * series.
 */
#include "ChatWindow.h"
#include "Figures.h"
#include "PeerThread.h"
#include "Waiting.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr int PeerTimeoutMs = 10'000;

// Takes one client per trial and closes it after a random wait, so that the
// closes fall anywhere in the watchdog's period.
class ClosingPeer
{
public:
    explicit ClosingPeer(int trials)
        : m_closed(static_cast<std::size_t>(trials))
    {
    }
    Q_DISABLE_COPY_MOVE(ClosingPeer)

    [[nodiscard]] quint16 port() const { return m_thread.port(); }
    /// The client of this trial is in Online mode: the peer may close it.
    void release(int trial) { m_released = trial; }
    [[nodiscard]] Clock::time_point closed(int trial) const
    {
        return Clock::time_point(Clock::duration(m_closed[static_cast<std::size_t>(trial)].load()));
    }

private:
    void serve(loopback::PeerThread &peer)
    {
        // The fixed seed gives every run the same sequence of waits.
        std::mt19937 random(8040);
        std::uniform_int_distribution<int> waitUs(0, 49'999);
        for (std::size_t trial = 0; trial < m_closed.size(); ++trial) {
            if (!peer.accept(PeerTimeoutMs))
                return;
            const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(PeerTimeoutMs);
            // Starting at -1, m_released holds trial 0 back until release(0); the time limit ends
            // the wait if no release comes.
            while (m_released.load() < static_cast<int>(trial) && !peer.stopping() && Clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::microseconds(waitUs(random)));
            // Stored before the close, so the time is already there when the window reacts to it.
            m_closed[trial] = Clock::now().time_since_epoch().count();
            peer.closeClient();
        }
    }

    std::vector<std::atomic<Clock::rep>> m_closed;
    std::atomic<int> m_released{-1};
    // Declared last, so the atomics that serve() uses are built before it and destroyed after it.
    loopback::PeerThread m_thread{[this](loopback::PeerThread &peer) { serve(peer); }};
};

std::vector<double> measureCloseDetection(Window &win, int trials)
{
    std::vector<double> detected;
    ClosingPeer peer(trials);
    for (int trial = 0; trial < trials; ++trial) {
        if (!win.connectOnline(peer.port()))
            break;
        // Otherwise the previous trial's time would end the wait below at once.
        win.forgetWentOffline();
        peer.release(trial);
        if (!waitUntil([&] { return win.wentOffline().has_value(); }, PeerTimeoutMs))
            break;
        detected.push_back(toMs(*win.wentOffline() - peer.closed(trial)));
    }
    return detected;
}

} // namespace

Rows closeDetectionFigures(Window &win, const Sizes &sizes)
{
    const std::vector<double> detected = measureCloseDetection(win, sizes.closeTrials);
    // A series cut short, say 49 of 50 trials, fails the row however fast its closes were.
    const bool complete = static_cast<int>(detected.size()) == sizes.closeTrials;
    const double typical = median(detected);
    const double slowest = maximum(detected);
    return {
        Row{u"close detection: server close to Offline mode, "_s + QString::number(sizes.closeTrials)
                + u" trials (median, max)"_s,
            number(typical) + u" ms, "_s + number(slowest) + u" ms"_s, u"<= 35 ms, <= 60 ms"_s,
            u"watchdog period 50 ms"_s, complete && typical <= 35 && slowest <= 60},
    };
}

} // namespace bench
