#include "ChatWindow.h"
#include "Figures.h"
#include "IncomingData.h"
#include "StreamSocket.h"
#include "Streams.h"
#include "TimingApplication.h"
#include "TranscriptView.h"
#include "Utf8StreamDecoder.h"
#include "Waiting.h"

#include <QScrollBar>

#include <optional>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

// A line of words with no line break anywhere; the end marker follows it.
QByteArray hugeLine(qint64 bytes)
{
    const QByteArray word = u"줄바꿈없는 endless-line "_s.toUtf8();
    QByteArray line;
    line.reserve(bytes);
    while (line.size() + word.size() <= bytes)
        line += word;
    return line;
}

// The same bytes through the socket, in whatever arrivals TCP makes of them.
std::optional<double> longestEventOverSocket(Window &win, TimingApplication &app, const QByteArray &line)
{
    StreamingPeer peer = streamOf(line, line.size());
    if (!win.connectOnline(peer.port()))
        return {};
    frmMain &window = win.w;
    bool whole = false;
    const QString marker = endMarker();
    const auto arrivals = QObject::connect(window.Sock, &StreamSocket::DataArrival, &win, [&] {
        whole = whole || window.txtDisplay->textModel().text().endsWith(marker);
    });
    app.resetLongest();
    peer.start();
    waitUntil([&] { return whole; }, 60'000);
    waitUntil([] { return false; }, 100); // the paint that follows the last arrival
    const double longest = toMs(app.longest());
    QObject::disconnect(arrivals);
    win.disconnect();
    if (!whole)
        return {};
    return longest;
}

double timedRepaintMs(TranscriptView &view)
{
    const Clock::time_point start = Clock::now();
    view.viewport()->repaint();
    return toMs(Clock::now() - start);
}

} // namespace

Rows hugeLineFigures(Window &win, TimingApplication &app, const Sizes &sizes)
{
    const QByteArray line = hugeLine(sizes.hugeLineBytes);
    const std::optional<double> overSocket = longestEventOverSocket(win, app, line);

    // All of it in one arrival: what the arrival handler does with it, from
    // the bytes to the transcript, and then the paint.
    frmMain &window = win.w;
    window.txtDisplay->setText(QString());
    QCoreApplication::processEvents();
    const QString marker = endMarker();
    const QByteArray bytes = line + marker.toUtf8();
    IncomingData incoming(*window.Sock, *window.txtDisplay, [] {});
    const Clock::time_point start = Clock::now();
    Utf8StreamDecoder decoder;
    incoming.HandleText(decoder.decode(bytes));
    const double handlerMs = toMs(Clock::now() - start);
    app.resetLongest();
    waitUntil([] { return false; }, 100);
    const double paintMs = toMs(app.longest());

    // Still a view to read: scrolled to the top, the middle and the end again.
    QScrollBar *const bar = window.txtDisplay->verticalScrollBar();
    const int rows = bar->maximum();
    double scrollMs = 0;
    for (const int value : {0, rows / 2, rows}) {
        bar->setValue(value);
        scrollMs = std::max(scrollMs, timedRepaintMs(*window.txtDisplay));
    }
    const bool scrolls = rows > 0 && window.txtDisplay->textModel().text().endsWith(marker);
    window.txtDisplay->setText(QString());

    const QString size = number(static_cast<double>(sizes.hugeLineBytes) / (1 << 20), 0) + u" MiB"_s;
    return {
        Row{u"one huge line, "_s + size + u" without a break: one arrival's handler; the paint after it"_s,
            number(handlerMs) + u" ms; "_s + number(paintMs) + u" ms"_s,
            u"<= 100 ms"_s,
            {},
            std::max(handlerMs, paintMs) <= 100},
        Row{u"one huge line over the socket: longest single event"_s,
            overSocket ? number(*overSocket) + u" ms"_s : u"line did not arrive"_s,
            u"<= 100 ms"_s,
            {},
            overSocket && *overSocket <= 100},
        Row{u"one huge line: the view scrolls (top, middle, end): longest repaint"_s,
            (scrolls ? u"yes, "_s : u"**no**, "_s) + number(scrollMs) + u" ms over "_s + QString::number(rows)
                + u" scroll steps"_s,
            u"scrolls, <= 100 ms"_s,
            {},
            scrolls && scrollMs <= 100},
    };
}

} // namespace bench
