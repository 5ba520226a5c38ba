#include "FloodFigures.h"

#include "FloodServer.h"
#include "Patterns.h"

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

#include <map>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

// 10,000 bytes per millisecond is 10 MB/s, and ten seconds come on top so that small floods get
// time too: 200 MB gives 20,000 + 10,000 = 30,000 ms.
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
    const auto watchdog =
        QObject::connect(window.Timer, &QTimer::timeout, &win, [&] { ticks.push_back(Clock::now()); });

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

// The tick gaps from the first tick on, as the flood's own start is the
// server's to know.
double longestGap(const std::vector<Clock::time_point> &ticks)
{
    double longest = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, toMs(ticks[i] - ticks[i - 1]));
    return longest;
}

} // namespace

FloodResult floodWindowFrom(Window &win, TimingApplication &app, FloodServer &server, qint64 bytes)
{
    if (server.port() == 0 || !win.connectOnline(server.port()))
        return {};
    std::vector<Clock::time_point> ticks;
    const auto watchdog =
        QObject::connect(win.w.Timer, &QTimer::timeout, &win, [&] { ticks.push_back(Clock::now()); });
    app.resetLongest();
    // The close order at the flood's end takes the window offline by itself.
    waitUntil([&] { return server.done(); }, floodTimeoutMs(bytes));
    FloodResult result;
    result.longestEventMs = toMs(app.longest());
    result.longestPaintMs = toMs(app.longestPaint());
    QObject::disconnect(watchdog);
    win.disconnect();
    const auto timed = server.result(floodTimeoutMs(bytes));
    if (!timed)
        return result;
    result.complete = true;
    result.megabytesPerSecond = timed->megabytesPerSecond();
    result.longestTickGapMs = longestGap(ticks);
    return result;
}

namespace {

enum class Reader { Ncat, ReadLoop };

// The same flood into a plain reader in a process of its own, timed by the
// server as the window is: ncat, its output thrown away, as a user would
// measure the link; or the benchmark's own loop reading 1 MiB at a time, as
// the client does. MB/s; 0 when the reader is not there or failed.
double plainReader(const QString &program, Reader kind, const QString &pattern, qint64 bytes, int sendBuffer = 0)
{
    FloodServer server(program, pattern, bytes, sendBuffer);
    if (server.port() == 0)
        return 0;
    const QString port = QString::number(server.port());
    QProcess reader;
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (kind == Reader::Ncat)
        reader.start(u"ncat"_s, {u"--recv-only"_s, u"127.0.0.1"_s, port});
    else
        reader.start(program, {u"--read-child"_s, port});
    if (!reader.waitForStarted(5'000))
        return 0;
    const auto timed = server.result(floodTimeoutMs(bytes));
    reader.waitForFinished(5'000);
    return timed && reader.exitCode() == 0 ? timed->megabytesPerSecond() : 0;
}

// What a click delivers: press and release, queued behind whatever the event
// loop has still to do, as a real click would be.
void postClick(QWidget *button)
{
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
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

// Some servers set a small send buffer; then every arrival is small, which
// costs the window more per byte and a plain reader less.
constexpr int SmallSendBuffer = 64 * 1024;

// One round of UTF-8 and code page 949 floods against ncat from a server
// with a send buffer of that size: the two ratios, none if a flood failed.
std::optional<std::pair<double, double>> smallBufferRound(Window &win, TimingApplication &app,
                                                          const QString &program, qint64 bytes)
{
    const double ncat = plainReader(program, Reader::Ncat, u"chat"_s, bytes, SmallSendBuffer);
    FloodServer utf8(program, u"chat"_s, bytes, SmallSendBuffer);
    const FloodResult flood = floodWindowFrom(win, app, utf8, bytes);
    const double ncatCp949 = plainReader(program, Reader::Ncat, u"chat-cp949"_s, bytes, SmallSendBuffer);
    FloodServer cp949(program, u"chat-cp949"_s, bytes, SmallSendBuffer);
    const FloodResult cp949Flood = floodWindowFrom(win, app, cp949, bytes);
    if (!flood.complete || !cp949Flood.complete || ncat <= 0 || ncatCp949 <= 0)
        return std::nullopt;
    return std::pair(flood.megabytesPerSecond / ncat, cp949Flood.megabytesPerSecond / ncatCp949);
}

} // namespace

Rows floodFigures(Window &win, TimingApplication &app, const QString &program, const Sizes &sizes)
{
    std::vector<double> smallRatios;
    std::vector<double> smallCp949Ratios;
    std::vector<double> windowRates;
    std::vector<double> cp949Rates;
    std::vector<double> readLoopRates;
    std::vector<double> ncatRates;
    std::vector<double> ncatRatios;
    std::vector<double> cp949Ratios;
    std::vector<double> tickGaps;
    std::vector<double> longestEvents;
    bool complete = true;
    bool haveNcat = true;
    const qint64 bytes = sizes.floodBytes;
    for (int run = 0; run < sizes.floodRuns && complete; ++run) {
        // Taken in turns, so that all see the machine in the same state; the
        // plain readers read the same flood as the window, and each flood is
        // read as a share of theirs in the same round.
        const double readLoop = plainReader(program, Reader::ReadLoop, u"chat"_s, bytes);
        const double ncat = plainReader(program, Reader::Ncat, u"chat"_s, bytes);
        FloodServer utf8(program, u"chat"_s, bytes);
        const FloodResult flood = floodWindowFrom(win, app, utf8, bytes);
        // The old kind of server: its first line settles the connection on
        // code page 949, and the rest is decoded in it.
        const double ncatCp949 = plainReader(program, Reader::Ncat, u"chat-cp949"_s, bytes);
        FloodServer cp949(program, u"chat-cp949"_s, bytes);
        const FloodResult cp949Flood = floodWindowFrom(win, app, cp949, bytes);
        complete = flood.complete && cp949Flood.complete && readLoop > 0;
        haveNcat = haveNcat && ncat > 0 && ncatCp949 > 0;
        if (!complete)
            break;
        windowRates.push_back(flood.megabytesPerSecond);
        cp949Rates.push_back(cp949Flood.megabytesPerSecond);
        readLoopRates.push_back(readLoop);
        if (haveNcat) {
            ncatRates.push_back(ncat);
            ncatRatios.push_back(flood.megabytesPerSecond / ncat);
            cp949Ratios.push_back(cp949Flood.megabytesPerSecond / ncatCp949);
        }
        if (haveNcat) {
            if (const auto small = smallBufferRound(win, app, program, bytes)) {
                smallRatios.push_back(small->first);
                smallCp949Ratios.push_back(small->second);
            }
        }
        tickGaps.push_back(std::max(flood.longestTickGapMs, cp949Flood.longestTickGapMs));
        longestEvents.push_back(std::max(flood.longestEventMs, cp949Flood.longestEventMs));
    }
    std::vector<double> clicks;
    for (int run = 0; run < sizes.clickRuns; ++run) {
        if (const auto latency = clickDuringFlood(win))
            clicks.push_back(*latency);
    }

    const QString floodSize = number(static_cast<double>(bytes) / MB, 0) + u" MB"_s;
    if (!complete)
        return {Row{u"flood ingest, "_s + floodSize, u"flood failed"_s, u">= 150 MB/s"_s, {}, false}};
    const double rate = median(windowRates);
    const double cp949Rate = median(cp949Rates);
    const double readLoop = median(readLoopRates);
    const std::vector<double> later(windowRates.begin() + 1, windowRates.end());
    const double firstToLater = later.empty() ? 0 : windowRates.front() / median(later);
    const double gap = maximum(tickGaps);
    const double click = median(clicks);
    const double ncatRatio = haveNcat ? median(ncatRatios) : 0;
    const double cp949Ratio = haveNcat ? median(cp949Ratios) : 0;
    return {
        Row{u"flood ingest, "_s + floodSize + u" of chat lines"_s, number(rate, 0) + u" MB/s"_s,
            u">= 150 MB/s"_s,
            u"1 MiB read loop "_s + number(readLoop, 0) + u" MB/s; ratio "_s + number(rate / readLoop, 2),
            rate >= 150},
        Row{u"flood ingest, "_s + floodSize + u" of chat lines in code page 949 (settled)"_s,
            number(cp949Rate, 0) + u" MB/s"_s, u">= 150 MB/s"_s, u"UTF-8 "_s + number(rate, 0) + u" MB/s"_s,
            cp949Rate >= 150},
        Row{u"flood ingest against a plain reader (ncat --recv-only), UTF-8; code page 949 (median of the "
            u"rounds' ratios)"_s,
            haveNcat ? number(ncatRatio, 2) + u"; "_s + number(cp949Ratio, 2) : u"-"_s, u">= 0.65; >= 0.7"_s,
            haveNcat ? u"ncat "_s + number(median(ncatRates), 0) + u" MB/s"_s : u"no ncat"_s,
            !haveNcat || (ncatRatio >= 0.65 && cp949Ratio >= 0.7)},
        Row{u"the same from a server whose send buffer is 64 KiB"_s,
            smallRatios.empty() ? u"-"_s
                                : number(median(smallRatios), 2) + u"; "_s + number(median(smallCp949Ratios), 2),
            u">= 0.65; >= 0.7"_s, haveNcat ? QString() : u"no ncat"_s,
            smallRatios.empty()
                ? std::optional<bool>()
                : std::optional<bool>(median(smallRatios) >= 0.65 && median(smallCp949Ratios) >= 0.7)},
        Row{u"flood ingest: the group's first UTF-8 flood to its later ones"_s,
            later.empty() ? u"-"_s : number(firstToLater, 2), u">= 0.9"_s,
            u"first in the process with --only flood"_s, later.empty() || firstToLater >= 0.9},
        Row{u"under flood: longest gap between watchdog ticks"_s, number(gap) + u" ms"_s, u"<= 100 ms"_s,
            u"tick period 50 ms"_s, gap <= 100},
        Row{u"under flood: longest single event (handler or paint)"_s,
            number(maximum(longestEvents)) + u" ms"_s,
            u"<= 16 ms"_s,
            {},
            maximum(longestEvents) <= 16},
        Row{u"under flood: click on 연결종료 to Offline mode (median, max)"_s,
            clicks.empty() ? u"no click took"_s : number(click) + u" ms, "_s + number(maximum(clicks)) + u" ms"_s,
            u"<= 100 ms"_s,
            {},
            !clicks.empty() && maximum(clicks) <= 100},
    };
}

Rows patternFigures(Window &win, TimingApplication &app, const QString &program, const Sizes &sizes)
{
    const QStringList names = patternNames();
    std::map<QString, std::vector<double>> rates;
    std::map<QString, std::vector<double>> shares;
    std::map<QString, double> longestEvent;
    std::map<QString, double> longestPaint;
    std::map<QString, double> firstEvent;
    std::map<QString, double> firstPaint;
    std::set<QString> failed;
    for (int run = 0; run < sizes.patternRuns; ++run) {
        // Every pattern in each round, so that each is read as a share of
        // the chat lines of the same minutes.
        std::map<QString, double> round;
        for (const QString &name : names) {
            const qint64 bytes = name == u"combining-1000"_s ? sizes.patternBytes / 4 : sizes.patternBytes;
            FloodServer server(program, name, bytes);
            const FloodResult flood = floodWindowFrom(win, app, server, bytes);
            if (!flood.complete) {
                failed.insert(name);
                continue;
            }
            round[name] = flood.megabytesPerSecond;
            rates[name].push_back(flood.megabytesPerSecond);
            // The first round of a pattern may load fonts for scripts the
            // window has not shown before (random bytes bring dozens of
            // them: about 15 ms once); the figure is of the rounds after it, the
            // first shown beside it.
            if (run == 0) {
                firstEvent[name] = flood.longestEventMs;
                firstPaint[name] = flood.longestPaintMs;
            }
            if (run > 0 || sizes.patternRuns == 1) {
                longestEvent[name] = std::max(longestEvent[name], flood.longestEventMs);
                longestPaint[name] = std::max(longestPaint[name], flood.longestPaintMs);
            }
        }
        if (round.count(u"chat"_s) == 0)
            continue;
        for (const auto &[name, rate] : round)
            shares[name].push_back(rate / round[u"chat"_s]);
    }
    Rows rows;
    for (const QString &name : names) {
        const QString figure = u"flood of "_s + patternCaption(name)
                               + u": MB/s; vs chat lines; longest event, paint (in the first round)"_s;
        if (failed.count(name) != 0 || rates[name].empty()) {
            rows.push_back(Row{figure, u"flood failed"_s, {}, {}, false});
            continue;
        }
        const std::vector<double> &share = shares[name];
        const bool long_ = name.startsWith(u"long-"_s) || name == u"endless"_s;
        const double typical = median(share);
        const double low = *std::min_element(share.begin(), share.end());
        const double high = *std::max_element(share.begin(), share.end());
        const bool quick = longestEvent[name] <= 16 && longestPaint[name] <= 16;
        rows.push_back(Row{figure,
                           number(median(rates[name]), 0) + u" MB/s; "_s + number(typical, 2) + u" ("_s
                               + number(low, 2) + u"-"_s + number(high, 2) + u"); "_s
                               + number(longestEvent[name]) + u" ms, "_s + number(longestPaint[name]) + u" ms ("_s
                               + number(firstEvent[name]) + u", "_s + number(firstPaint[name]) + u")"_s,
                           long_ ? u">= 0.8; <= 16 ms"_s : u"<= 16 ms"_s,
                           {},
                           quick && (!long_ || typical >= 0.8)});
    }
    return rows;
}

} // namespace bench
