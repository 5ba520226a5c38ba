/*
 * Measures two delays of the chat window against peers running in threads of their own: from Enter
 * to the line's arrival at the peer, and from the peer's close to the window going offline. Each
 * peer stores steady-clock times in a vector of atomics, one slot per line or trial, and the GUI
 * thread subtracts its own times from them or the other way round. Sending is measured one line at
 * a time, then in a paced burst, then over a plain socket for reference. A series cut short by a
 * timeout fails its target.
 */
#include "BenchWindow.h"
#include "Figures.h"

#include <QLineEdit>
#include <QTest>

#include <array>
#include <atomic>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr int PeerTimeoutMs = 10'000;
// Every line has the same length, so the peer can tell where each one ends
// in a stream that has no separators.
constexpr qsizetype LineBytes = 24;

QString numberedLine(int index)
{
    return u"line %1 of the latency"_s.arg(index, 3, 10, QChar(u'0')).leftJustified(LineBytes, u'.', true);
}

// Takes one client and notes the moment the last byte of each line came in.
class StampingPeer
{
public:
    // The slots start at 0, which has() reads as "not arrived yet". The thread is declared last,
    // so it starts only once the listener and the slots exist.
    explicit StampingPeer(int lines)
        : m_stamps(static_cast<std::size_t>(lines))
        , m_thread([this] { run(); })
    {
    }
    ~StampingPeer()
    {
        // The thread uses the listener and the slots, so it must end before they are destroyed.
        if (m_thread.joinable())
            m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(StampingPeer)

    [[nodiscard]] quint16 port() const { return m_listener.port(); }
    [[nodiscard]] bool has(int line) const { return m_stamps[static_cast<std::size_t>(line)].load() != 0; }
    [[nodiscard]] Clock::time_point stamp(int line) const
    {
        return Clock::time_point(Clock::duration(m_stamps[static_cast<std::size_t>(line)].load()));
    }

private:
    void run()
    {
        Fd client = m_listener.accept(PeerTimeoutMs);
        if (!client.valid())
            return;
        std::array<char, 4096> buffer{};
        qint64 received = 0;
        const auto total = static_cast<qint64>(m_stamps.size()) * LineBytes;
        while (received < total) {
            const qint64 count = readSome(client.get(), buffer.data(), buffer.size(), PeerTimeoutMs);
            // A close or a timeout ends the thread; lines not complete by then keep their 0.
            if (count <= 0)
                return;
            const Clock::rep now = Clock::now().time_since_epoch().count();
            for (qint64 end = (received / LineBytes + 1) * LineBytes; end <= received + count; end += LineBytes)
                m_stamps[static_cast<std::size_t>(end / LineBytes - 1)] = now;
            received += count;
        }
    }

    Listener m_listener;
    std::vector<std::atomic<Clock::rep>> m_stamps;
    std::thread m_thread;
};

// Enter in the input line, as the keyboard delivers it.
void sendLine(frmMain &window, int index)
{
    window.txtInput->setText(numberedLine(index));
    QTest::keyClick(window.txtInput, Qt::Key_Return);
}

// All values are in milliseconds. Lines that did not arrive have no entry, so the sizes tell
// sendLatencyFigures() whether a series is complete.
struct SendResult
{
    std::vector<double> oneByOne;
    std::vector<double> paced;
    std::vector<double> reference;
};

SendResult measureSends(BenchWindow &bench, const Sizes &sizes)
{
    SendResult result;
    frmMain &window = bench.window();
    // One peer serves both series: lines from 0 up to sendLines go one by one, and the paced ones
    // take the numbers after them.
    const int lines = sizes.sendLines + sizes.pacedLines;
    StampingPeer peer(lines);
    if (!bench.connectTo(peer.port()))
        return result;

    // One at a time: each line waits until the last one has arrived.
    for (int i = 0; i < sizes.sendLines; ++i) {
        const Clock::time_point pressed = Clock::now();
        sendLine(window, i);
        if (!waitUntil([&] { return peer.has(i); }, PeerTimeoutMs))
            break;
        result.oneByOne.push_back(toMs(peer.stamp(i) - pressed));
    }
    // A burst 1 ms apart, never waiting for the peer in between.
    std::vector<Clock::time_point> pressed;
    const Clock::time_point burst = Clock::now();
    for (int k = 0; k < sizes.pacedLines; ++k) {
        const Clock::time_point due = burst + std::chrono::milliseconds(k);
        while (Clock::now() < due)
            QCoreApplication::processEvents();
        // The latency counts from the actual key press, not from the due time.
        pressed.push_back(Clock::now());
        sendLine(window, sizes.sendLines + k);
    }
    // TCP keeps the order, so once the last line is in, so are all those before it.
    waitUntil([&] { return peer.has(lines - 1); }, PeerTimeoutMs);
    for (int k = 0; k < sizes.pacedLines; ++k) {
        if (peer.has(sizes.sendLines + k))
            result.paced.push_back(toMs(peer.stamp(sizes.sendLines + k) - pressed[static_cast<std::size_t>(k)]));
    }
    bench.disconnect();

    // The reference: the same lines written straight to a plain socket.
    StampingPeer plainPeer(sizes.sendLines);
    Fd plain = connectLoopback(plainPeer.port());
    // Without a connection the loop does not run, and the reference is then reported as 0.
    for (int i = 0; plain.valid() && i < sizes.sendLines; ++i) {
        const QByteArray bytes = numberedLine(i).toUtf8();
        const Clock::time_point written = Clock::now();
        writeAll(plain.get(), bytes);
        if (!waitUntil([&] { return plainPeer.has(i); }, PeerTimeoutMs))
            break;
        result.reference.push_back(toMs(plainPeer.stamp(i) - written));
    }
    return result;
}

// Takes one client per trial and closes it after a random wait, so that the
// closes fall anywhere in the watchdog's period.
class ClosingPeer
{
public:
    explicit ClosingPeer(int trials)
        : m_closed(static_cast<std::size_t>(trials))
        , m_thread([this] { run(); })
    {
    }
    ~ClosingPeer()
    {
        // Lets run() leave its wait for release() and start no further trial, so that the join is
        // not held up there.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(ClosingPeer)

    [[nodiscard]] quint16 port() const { return m_listener.port(); }
    /// The client of this trial is in Online mode: the peer may close it.
    void release(int trial) { m_released = trial; }
    [[nodiscard]] Clock::time_point closed(int trial) const
    {
        return Clock::time_point(Clock::duration(m_closed[static_cast<std::size_t>(trial)].load()));
    }

private:
    void run()
    {
        // The fixed seed gives the same sequence of waits in every run of the benchmark.
        std::mt19937 random(8040);
        // From 0 to just under 50 ms, the watchdog period named in the table.
        std::uniform_int_distribution<int> waitUs(0, 49'999);
        for (std::size_t trial = 0; trial < m_closed.size() && !m_stop; ++trial) {
            Fd client = m_listener.accept(PeerTimeoutMs);
            if (!client.valid())
                return;
            const QDeadlineTimer deadline(PeerTimeoutMs);
            // m_released starts at -1, so even trial 0 waits for its release. The deadline keeps
            // the thread from waiting forever.
            while (m_released.load() < static_cast<int>(trial) && !m_stop && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::microseconds(waitUs(random)));
            // Stored before the socket closes: the window can notice the close at once, and the
            // GUI thread then reads this slot.
            m_closed[trial] = Clock::now().time_since_epoch().count();
            client.reset();
        }
    }

    Listener m_listener;
    std::vector<std::atomic<Clock::rep>> m_closed;
    std::atomic<int> m_released{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::vector<double> measureCloseDetection(BenchWindow &bench, int trials)
{
    std::vector<double> detected;
    ClosingPeer peer(trials);
    for (int trial = 0; trial < trials; ++trial) {
        if (!bench.connectTo(peer.port()))
            break;
        // Must come before the release. Afterwards it could wipe out the very moment the trial
        // waits for, and without it the previous trial's moment would end the wait.
        bench.forget();
        peer.release(trial);
        if (!waitUntil([&] { return bench.wentOffline().has_value(); }, PeerTimeoutMs))
            break;
        detected.push_back(toMs(*bench.wentOffline() - peer.closed(trial)));
    }
    return detected;
}

} // namespace

Rows sendLatencyFigures(BenchWindow &bench, const Sizes &sizes)
{
    const SendResult sends = measureSends(bench, sizes);
    // median() and maximum() give 0 for an empty series, which would meet the targets, so a met
    // target also requires every line to have arrived.
    const bool complete = static_cast<int>(sends.oneByOne.size()) == sizes.sendLines
                          && static_cast<int>(sends.paced.size()) == sizes.pacedLines;
    const double typical = median(sends.oneByOne);
    const double slowestPaced = maximum(sends.paced);
    return {
        Row{u"send latency: Enter to the bytes at the peer, median of "_s + QString::number(sizes.sendLines),
            number(typical, 3) + u" ms"_s, u"<= 1 ms"_s,
            u"plain socket write "_s + number(median(sends.reference), 3) + u" ms"_s, complete && typical <= 1},
        Row{u"send latency: "_s + QString::number(sizes.pacedLines) + u" lines 1 ms apart, slowest"_s,
            number(slowestPaced, 3) + u" ms"_s, u"each <= 5 ms"_s, {}, complete && slowestPaced <= 5},
    };
}

Rows closeDetectionFigures(BenchWindow &bench, const Sizes &sizes)
{
    const std::vector<double> detected = measureCloseDetection(bench, sizes.closeTrials);
    // One failed trial ends the series, and the target then counts as missed whatever the other
    // times were.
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
