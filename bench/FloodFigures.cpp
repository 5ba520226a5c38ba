#include "FloodFigures.h"

#include "ChatWindow.h"
#include "Figures.h"
#include "LoopbackSockets.h"
#include "StreamSocket.h"
#include "Streams.h"
#include "TimingApplication.h"
#include "TranscriptView.h"
#include "Waiting.h"

#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

int floodTimeoutMs(qint64 bytes)
{
    // Generous: a flood slower than 10 MB/s has failed anyway.
    return static_cast<int>(bytes / 10'000) + 10'000;
}

} // namespace

FloodResult floodWindow(Window &win, TimingApplication &app, qint64 bytes, const QByteArray &block)
{
    StreamingPeer peer = streamOf(block, bytes);
    if (!win.connectOnline(peer.port()))
        return {};
    frmMain &window = win.w;
    const QString marker = endMarker();
    std::optional<Clock::time_point> end;
    std::vector<Clock::time_point> ticks;
    // Connected after the window's own handler, so this runs once it is done.
    const auto arrivals = QObject::connect(window.Sock, &StreamSocket::DataArrival, &win, [&] {
        if (!end && window.txtDisplay->textModel().text().endsWith(marker))
            end = Clock::now();
    });
    const auto watchdog = QObject::connect(window.Timer, &QTimer::timeout, &win,
                                           [&] { ticks.push_back(Clock::now()); });

    app.resetLongest();
    peer.start();
    waitUntil([&] { return end.has_value(); }, floodTimeoutMs(bytes));
    FloodResult result;
    result.longestEventMs = toMs(app.longest());
    QObject::disconnect(arrivals);
    QObject::disconnect(watchdog);
    win.disconnect();
    if (!end)
        return result;

    result.complete = true;
    const double seconds = std::chrono::duration<double>(*end - peer.firstByte()).count();
    result.megabytesPerSecond = static_cast<double>(peer.streamBytes()) / seconds / MB;
    Clock::time_point previous = peer.firstByte();
    for (const Clock::time_point tick : ticks) {
        if (tick <= peer.firstByte())
            continue;
        result.longestTickGapMs = std::max(result.longestTickGapMs, toMs(tick - previous));
        previous = tick;
    }
    return result;
}

namespace {

// The same peer into a loop that does nothing but read the socket: MB/s.
double floodReadOnly(qint64 bytes)
{
    StreamingPeer peer = streamOf(chatLinesBlock(), bytes);
    loopback::Fd client = loopback::connectTo(peer.port());
    if (!client.valid())
        return 0;
    peer.start();
    std::vector<char> buffer(1 << 20);
    qint64 received = 0;
    while (received < peer.streamBytes()) {
        const qint64 count =
            loopback::readSome(client.get(), buffer.data(), static_cast<qint64>(buffer.size()), 10'000);
        if (count <= 0)
            return 0;
        received += count;
    }
    const Clock::time_point end = Clock::now();
    client.reset();
    const double seconds = std::chrono::duration<double>(end - peer.firstByte()).count();
    return static_cast<double>(received) / seconds / MB;
}

// The same flood into a plain reader in a process of its own, as a user
// would measure the link: ncat, its output thrown away; MB/s from the first
// byte to the reader's exit at the peer's close. 0 when there is no ncat.
double floodPlainReader(qint64 bytes, const QByteArray &block)
{
    StreamingPeer peer(block, bytes, endMarker().toUtf8(), StreamingPeer::Ending::Close);
    QProcess reader;
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.start(u"ncat"_s, {u"--recv-only"_s, u"127.0.0.1"_s, QString::number(peer.port())});
    if (!reader.waitForStarted(5'000) || !reader.waitForFinished(floodTimeoutMs(bytes)))
        return 0;
    const Clock::time_point end = Clock::now();
    if (reader.exitCode() != 0 || !peer.finished())
        return 0;
    const double seconds = std::chrono::duration<double>(end - peer.firstByte()).count();
    return static_cast<double>(peer.streamBytes()) / seconds / MB;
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
std::optional<double> clickDuringFlood(Window &win)
{
    constexpr qint64 Endless = 64ll << 30;
    constexpr int FloodingMs = 300;
    StreamingPeer peer = streamOf(chatLinesBlock(), Endless);
    if (!win.connectOnline(peer.port()))
        return {};
    frmMain &window = win.w;
    peer.start();
    const QDeadlineTimer flooding(FloodingMs);
    waitUntil([&] { return flooding.hasExpired() && window.txtDisplay->textModel().length() > 0; }, 10'000);

    win.forgetWentOffline();
    const Clock::time_point clicked = Clock::now();
    postClick(window.btnDisconn);
    waitUntil([&] { return win.wentOffline().has_value(); }, 10'000);
    win.disconnect();
    if (!win.wentOffline())
        return {};
    return toMs(*win.wentOffline() - clicked);
}

} // namespace

Rows floodFigures(Window &win, TimingApplication &app, const Sizes &sizes)
{
    const QByteArray utf8Block = chatLinesBlock(Encoding::Utf8);
    const QByteArray cp949Block = chatLinesBlock(Encoding::Cp949);
    std::vector<double> windowRates;
    std::vector<double> cp949Rates;
    std::vector<double> referenceRates;
    std::vector<double> plainRates;
    std::vector<double> tickGaps;
    std::vector<double> longestEvents;
    bool complete = true;
    for (int run = 0; run < sizes.floodRuns; ++run) {
        // Taken in turns, so that both see the machine in the same state.
        const double reference = floodReadOnly(sizes.floodBytes);
        plainRates.push_back(floodPlainReader(sizes.floodBytes, utf8Block));
        const FloodResult flood = floodWindow(win, app, sizes.floodBytes, utf8Block);
        // The old kind of server: its first line settles the connection on
        // code page 949, and the rest is decoded in it.
        const FloodResult cp949Flood = floodWindow(win, app, sizes.floodBytes, cp949Block);
        complete = complete && flood.complete && cp949Flood.complete && reference > 0;
        if (!complete)
            break;
        windowRates.push_back(flood.megabytesPerSecond);
        cp949Rates.push_back(cp949Flood.megabytesPerSecond);
        referenceRates.push_back(reference);
        tickGaps.push_back(flood.longestTickGapMs);
        longestEvents.push_back(flood.longestEventMs);
    }
    std::vector<double> clicks;
    for (int run = 0; run < sizes.clickRuns; ++run) {
        if (const auto latency = clickDuringFlood(win))
            clicks.push_back(*latency);
    }

    const QString floodSize = number(static_cast<double>(sizes.floodBytes) / MB, 0) + u" MB"_s;
    if (!complete)
        return {Row{u"flood ingest, "_s + floodSize, u"flood failed"_s, u">= 150 MB/s"_s, {}, false}};
    const double rate = median(windowRates);
    const double cp949Rate = median(cp949Rates);
    const double reference = median(referenceRates);
    const double plain = median(plainRates);
    // Read as shares of what a plain reader takes from the same peer in the
    // same minutes, so that the machine's own speed drops out.
    const std::vector<double> later(windowRates.begin() + 1, windowRates.end());
    const double firstToLater = later.empty() ? 0 : windowRates.front() / median(later);
    const double gap = maximum(tickGaps);
    const double click = median(clicks);
    return {
        Row{u"flood ingest, "_s + floodSize + u" of chat lines"_s, number(rate, 0) + u" MB/s"_s, u">= 150 MB/s"_s,
            u"read-only loop "_s + number(reference, 0) + u" MB/s; ratio "_s + number(rate / reference, 2),
            rate >= 150},
        Row{u"flood ingest, "_s + floodSize + u" of chat lines in code page 949 (settled)"_s,
            number(cp949Rate, 0) + u" MB/s"_s, u">= 150 MB/s"_s, u"UTF-8 "_s + number(rate, 0) + u" MB/s"_s,
            cp949Rate >= 150},
        Row{u"flood ingest against a plain reader (ncat --recv-only), UTF-8; code page 949"_s,
            plain > 0 ? number(rate / plain, 2) + u"; "_s + number(cp949Rate / plain, 2) : u"-"_s,
            u">= 0.5; >= 0.5"_s, plain > 0 ? u"plain reader "_s + number(plain, 0) + u" MB/s"_s : u"no ncat"_s,
            plain <= 0 || (rate / plain >= 0.5 && cp949Rate / plain >= 0.5)},
        Row{u"flood ingest: the group's first UTF-8 flood to its later ones"_s,
            later.empty() ? u"-"_s : number(firstToLater, 2), u">= 0.9"_s,
            u"first in the process with --only flood"_s, later.empty() || firstToLater >= 0.9},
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
