/*
 * Times how long a line takes from Enter in the input field to its last byte at a peer in the same
 * process. The peer runs serve() on its own thread and records arrival times in atomic slots, one
 * per line, which the measuring thread polls. Lines go first one at a time, then in a burst, and
 * last through a plain socket to a second peer for comparison. Both peers use the same steady
 * clock as the sender, so the times can be subtracted directly.
 */
#include "ChatWindow.h"
#include "Figures.h"
#include "PeerThread.h"
#include "Waiting.h"

#include <QLineEdit>
#include <QTest>

#include <array>
#include <atomic>
#include <vector>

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
    explicit StampingPeer(int lines)
        : m_stamps(static_cast<std::size_t>(lines))
    {
    }
    Q_DISABLE_COPY_MOVE(StampingPeer)

    [[nodiscard]] quint16 port() const { return m_thread.port(); }
    // Zero stands for a line that has not arrived, so stamp() has a meaning only once this is
    // true.
    [[nodiscard]] bool has(int line) const { return m_stamps[static_cast<std::size_t>(line)].load() != 0; }
    [[nodiscard]] Clock::time_point stamp(int line) const
    {
        return Clock::time_point(Clock::duration(m_stamps[static_cast<std::size_t>(line)].load()));
    }

private:
    void serve(loopback::PeerThread &peer)
    {
        if (!peer.accept(PeerTimeoutMs))
            return;
        std::array<char, 4096> buffer{};
        qint64 received = 0;
        const auto total = static_cast<qint64>(m_stamps.size()) * LineBytes;
        while (received < total) {
            const qint64 count = loopback::readSome(peer.client(), buffer.data(), buffer.size(), PeerTimeoutMs);
            // The slots of the lines still missing stay zero, and a wait for one of them runs into
            // its timeout.
            if (count <= 0)
                return;
            const Clock::rep now = Clock::now().time_since_epoch().count();
            for (qint64 end = (received / LineBytes + 1) * LineBytes; end <= received + count; end += LineBytes)
                m_stamps[static_cast<std::size_t>(end / LineBytes - 1)] = now;
            received += count;
        }
    }

    std::vector<std::atomic<Clock::rep>> m_stamps;
    // Declared after m_stamps, so the slots exist before the thread's function can use them and
    // are destroyed only after m_thread.
    loopback::PeerThread m_thread{[this](loopback::PeerThread &peer) { serve(peer); }};
};

// Enter in the input line, as the keyboard delivers it.
void sendLine(frmMain &window, int index)
{
    window.txtInput->setText(numberedLine(index));
    QTest::keyClick(window.txtInput, Qt::Key_Return);
}

struct SendResult
{
    std::vector<double> oneByOne;
    std::vector<double> paced;
    std::vector<double> reference;
};

SendResult measureSends(Window &win, const Sizes &sizes)
{
    SendResult result;
    frmMain &window = win.w;
    const int lines = sizes.sendLines + sizes.pacedLines;
    StampingPeer peer(lines);
    if (!win.connectOnline(peer.port()))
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
        pressed.push_back(Clock::now());
        sendLine(window, sizes.sendLines + k);
    }
    // TCP keeps the order, so the last line's arrival means that the earlier ones are in too.
    waitUntil([&] { return peer.has(lines - 1); }, PeerTimeoutMs);
    for (int k = 0; k < sizes.pacedLines; ++k) {
        if (peer.has(sizes.sendLines + k))
            result.paced.push_back(toMs(peer.stamp(sizes.sendLines + k) - pressed[static_cast<std::size_t>(k)]));
    }
    win.disconnect();

    // The reference: the same lines written straight to a plain socket.
    StampingPeer plainPeer(sizes.sendLines);
    loopback::Fd plain = loopback::connectTo(plainPeer.port());
    for (int i = 0; plain.valid() && i < sizes.sendLines; ++i) {
        const QByteArray bytes = numberedLine(i).toUtf8();
        const Clock::time_point written = Clock::now();
        loopback::writeAll(plain.get(), bytes);
        if (!waitUntil([&] { return plainPeer.has(i); }, PeerTimeoutMs))
            break;
        result.reference.push_back(toMs(plainPeer.stamp(i) - written));
    }
    return result;
}

} // namespace

Rows sendLatencyFigures(Window &win, const Sizes &sizes)
{
    const SendResult sends = measureSends(win, sizes);
    // A line that did not arrive leaves its vector short, and that fails both targets. The
    // reference is not part of this check.
    const bool complete = static_cast<int>(sends.oneByOne.size()) == sizes.sendLines
                          && static_cast<int>(sends.paced.size()) == sizes.pacedLines;
    const double typical = median(sends.oneByOne);
    const double slowestPaced = maximum(sends.paced);
    return {
        Row{u"send latency: Enter to the bytes at the peer, median of "_s + QString::number(sizes.sendLines),
            number(typical, 3) + u" ms"_s, u"<= 1 ms"_s,
            u"plain socket write "_s + number(median(sends.reference), 3) + u" ms"_s, complete && typical <= 1},
        Row{u"send latency: "_s + QString::number(sizes.pacedLines) + u" lines 1 ms apart, slowest"_s,
            number(slowestPaced, 3) + u" ms"_s,
            u"each <= 5 ms"_s,
            {},
            complete && slowestPaced <= 5},
    };
}

} // namespace bench
