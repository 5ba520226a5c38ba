#include "BenchWindow.h"
#include "Figures.h"
#include "FloodPeer.h"
#include "StallClock.h"
#include "StreamSocket.h"
#include "TranscriptView.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr double MiB = 1 << 20;
constexpr double MB = 1e6;

struct FloodResult
{
    bool complete = false;
    double megabytesPerSecond = 0;
    double longestTickGapMs = 0;
    double longestEventMs = 0;
};

int floodTimeoutMs(qint64 bytes)
{
    // Generous: a flood slower than 10 MB/s has failed anyway.
    return static_cast<int>(bytes / 10'000) + 10'000;
}

// The whole flood through the window, from the peer's first byte to the
// moment the transcript ends with the peer's last line.
FloodResult floodWindow(BenchWindow &bench, StallClock &app, qint64 bytes)
{
    FloodPeer peer(chatLinesBlock(), bytes);
    if (!bench.connectTo(peer.port()))
        return {};
    frmMain &window = bench.window();
    const QString marker = floodEndMarker();
    std::optional<Clock::time_point> end;
    std::vector<Clock::time_point> ticks;
    // Connected after the window's own handler, so this runs once it is done.
    const auto arrivals = QObject::connect(window.Sock, &StreamSocket::DataArrival, &bench, [&] {
        if (!end && window.txtDisplay->text().endsWith(marker))
            end = Clock::now();
    });
    const auto watchdog = QObject::connect(window.Timer, &QTimer::timeout, &bench,
                                           [&] { ticks.push_back(Clock::now()); });

    app.resetLongest();
    peer.start();
    waitUntil([&] { return end.has_value(); }, floodTimeoutMs(bytes));
    FloodResult result;
    result.longestEventMs = toMs(app.longest());
    QObject::disconnect(arrivals);
    QObject::disconnect(watchdog);
    bench.disconnect();
    peer.join();
    if (!end)
        return result;

    result.complete = true;
    const double seconds = std::chrono::duration<double>(*end - peer.firstByte()).count();
    result.megabytesPerSecond = static_cast<double>(peer.floodBytes()) / seconds / MB;
    Clock::time_point previous = peer.firstByte();
    for (const Clock::time_point tick : ticks) {
        if (tick <= peer.firstByte())
            continue;
        result.longestTickGapMs = std::max(result.longestTickGapMs, toMs(tick - previous));
        previous = tick;
    }
    return result;
}

// The same peer into a loop that does nothing but read the socket: MB/s.
double floodReadOnly(qint64 bytes)
{
    FloodPeer peer(chatLinesBlock(), bytes);
    Fd client = connectLoopback(peer.port());
    if (!client.valid())
        return 0;
    peer.start();
    std::vector<char> buffer(1 << 20);
    qint64 received = 0;
    while (received < peer.floodBytes()) {
        const qint64 count = readSome(client.get(), buffer.data(), static_cast<qint64>(buffer.size()), 10'000);
        if (count <= 0)
            return 0;
        received += count;
    }
    const Clock::time_point end = Clock::now();
    client.reset();
    peer.join();
    const double seconds = std::chrono::duration<double>(end - peer.firstByte()).count();
    return static_cast<double>(received) / seconds / MB;
}

// What a click delivers: press and release, queued behind whatever the event
// loop has still to do, as a real click would be.
void postClick(QWidget *button)
{
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// A click on the disconnect button a while into a flood that would not end.
std::optional<double> clickDuringFlood(BenchWindow &bench)
{
    constexpr qint64 Endless = 64ll << 30;
    constexpr int FloodingMs = 300;
    FloodPeer peer(chatLinesBlock(), Endless);
    if (!bench.connectTo(peer.port()))
        return {};
    frmMain &window = bench.window();
    peer.start();
    const QDeadlineTimer flooding(FloodingMs);
    waitUntil([&] { return flooding.hasExpired() && window.txtDisplay->length() > 0; }, 10'000);

    bench.forget();
    const Clock::time_point clicked = Clock::now();
    postClick(window.btnDisconn);
    waitUntil([&] { return bench.wentOffline().has_value(); }, 10'000);
    bench.disconnect();
    peer.join();
    if (!bench.wentOffline())
        return {};
    return toMs(*bench.wentOffline() - clicked);
}

qint64 statusKiB(const QByteArray &field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Linux starts a new peak when "5" is written here.
bool resetPeakRss()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

QString mebibytes(qint64 kib)
{
    return number(static_cast<double>(kib) / 1024) + u" MiB"_s;
}

} // namespace

Rows memoryFigures(BenchWindow &bench, StallClock &app, const Sizes &sizes)
{
    waitUntil([] { return false; }, 200); // let the window settle
    const qint64 idle = statusKiB("VmRSS:");
    const bool fresh = resetPeakRss();

    const FloodResult flood = floodWindow(bench, app, sizes.memoryFloodBytes);
    const qint64 peak = statusKiB("VmHWM:");
    const QString floodSize = number(static_cast<double>(sizes.memoryFloodBytes) / (1 << 30), 2) + u" GiB"_s;
    return {
        Row{u"memory: RSS idle after start"_s, mebibytes(idle), {}, {}, {}},
        Row{u"memory: peak RSS over a "_s + floodSize + u" flood"_s + (fresh ? u""_s : u" (peak since start)"_s),
            flood.complete ? mebibytes(peak) : u"flood failed"_s, u"<= 150 MB"_s, {},
            flood.complete && static_cast<double>(peak) * 1024 <= 150 * MB},
    };
}

Rows floodFigures(BenchWindow &bench, StallClock &app, const Sizes &sizes)
{
    std::vector<double> windowRates;
    std::vector<double> referenceRates;
    std::vector<double> tickGaps;
    std::vector<double> longestEvents;
    bool complete = true;
    for (int run = 0; run < sizes.floodRuns; ++run) {
        // Taken in turns, so that both see the machine in the same state.
        const double reference = floodReadOnly(sizes.floodBytes);
        const FloodResult flood = floodWindow(bench, app, sizes.floodBytes);
        complete = complete && flood.complete && reference > 0;
        if (!complete)
            break;
        windowRates.push_back(flood.megabytesPerSecond);
        referenceRates.push_back(reference);
        tickGaps.push_back(flood.longestTickGapMs);
        longestEvents.push_back(flood.longestEventMs);
    }
    std::vector<double> clicks;
    for (int run = 0; run < sizes.clickRuns; ++run) {
        if (const auto latency = clickDuringFlood(bench))
            clicks.push_back(*latency);
    }

    const QString floodSize = number(static_cast<double>(sizes.floodBytes) / MiB, 0) + u" MiB"_s;
    if (!complete)
        return {Row{u"flood ingest, "_s + floodSize, u"flood failed"_s, u">= 150 MB/s"_s, {}, false}};
    const double rate = median(windowRates);
    const double reference = median(referenceRates);
    const double gap = maximum(tickGaps);
    const double click = median(clicks);
    return {
        Row{u"flood ingest, "_s + floodSize + u" of chat lines"_s, number(rate, 0) + u" MB/s"_s, u">= 150 MB/s"_s,
            u"read-only loop "_s + number(reference, 0) + u" MB/s; ratio "_s + number(rate / reference, 2),
            rate >= 150},
        Row{u"under flood: longest gap between watchdog ticks"_s, number(gap) + u" ms"_s, u"<= 100 ms"_s,
            u"tick period 50 ms"_s, gap <= 100},
        Row{u"under flood: longest single event (handler or paint)"_s, number(maximum(longestEvents)) + u" ms"_s,
            {}, {}, {}},
        Row{u"under flood: click on 연결종료 to Offline mode (median, max)"_s,
            clicks.empty() ? u"no click took"_s : number(click) + u" ms, "_s + number(maximum(clicks)) + u" ms"_s,
            u"<= 100 ms"_s, {}, !clicks.empty() && maximum(clicks) <= 100},
    };
}

} // namespace bench
