#include "StreamSocket.h"

#include "SocketReader.h"
#include "SurrogatePairs.h"
#include "TcpPortRange.h"
#include "TextWriter.h"

#include <QMetaObject>

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Error numbers of the socket's own, beside the socket library's codes.
constexpr qint32 InvalidPortError = 1001;
constexpr qint32 NotConnectedError = 1002;
// The most that waits for one arrival. A flooding server could otherwise
// fill a buffer of tens of megabytes (the system's receive window grows to
// that) before one arrival, which the window would then spend a long time
// on, deaf to clicks and its watchdog. With the socket reading beside the
// window, a flood fills this whole for every arrival: at 1 MiB an arrival
// of random bytes took 8 ms, and the first paint after one, which finds
// fonts for every script in its rows, 18 ms; at 256 KiB 2 and 14 ms, and
// floods take in as much.
constexpr qint64 ReadBufferBytes = 256 * 1024;
// Numbers for the two ends of an open connection that the system reports in
// its own way: a far side that stopped answering, and a reset.
constexpr qint32 DeadLinkError = 1003;
constexpr qint32 ResetError = 1004;

// A lone half of a surrogate pair is no character, and neither encoding has
// bytes for it: the encoder would put a '?' on the wire instead.
QString withLoneSurrogatesReplaced(const QString &text)
{
    QString checked = text;
    SurrogatePairs::forEachCharacter(text, [&checked](qsizetype i, SurrogatePairs::Unit unit) {
        if (unit == SurrogatePairs::Unit::LoneHalf)
            checked[i] = QChar::ReplacementCharacter;
    });
    return checked;
}
} // namespace

StreamSocket::StreamSocket(QObject *parent)
    : QObject(parent)
    , m_reader(std::make_unique<SocketReader>(ReadBufferBytes))
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(UndecidedHold);
    connect(&m_holdTimer, &QTimer::timeout, this, &StreamSocket::onHoldElapsed);
    // Across the threads, so queued: each report is taken here in its turn.
    SocketReader *const reader = m_reader.get();
    connect(reader, &SocketReader::stateChanged, this, [this](quint64 generation, QAbstractSocket::SocketState state) {
        if (current(generation))
            m_linkState = state;
    });
    connect(reader, &SocketReader::connected, this, &StreamSocket::onConnected);
    connect(reader, &SocketReader::bytesArrived, this, &StreamSocket::onBytesArrived);
    connect(reader, &SocketReader::disconnected, this, &StreamSocket::onDisconnected);
    connect(reader, &SocketReader::failed, this, &StreamSocket::onFailed);
    connect(reader, &SocketReader::written, this, [this](quint64 generation, quint64 sequence) {
        if (current(generation) && sequence == m_lastHandedWrite)
            m_writesInReader = false;
    });
    m_thread.setObjectName(u"socket reader"_s);
    m_reader->moveToThread(&m_thread);
    m_thread.start();
}

// The socket is dropped in its own thread with nothing reported, and the
// thread ended, before any member it could reach is gone. Reports already
// on their way are dropped with this object.
StreamSocket::~StreamSocket()
{
    disconnect(m_reader.get(), nullptr, this, nullptr);
    QMetaObject::invokeMethod(m_reader.get(), &SocketReader::shutdown, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

// Runs the call in the reader's thread, after every call made before it.
template <typename Call>
void StreamSocket::toReader(Call &&call)
{
    QMetaObject::invokeMethod(m_reader.get(), std::forward<Call>(call), Qt::QueuedConnection);
}

// Runs the event from the event loop, unless Connect() or Close() has been
// called since: then it belongs to a connection that no longer exists.
template <typename Event>
void StreamSocket::post(Event &&event)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, event = std::forward<Event>(event)]() {
            if (generation == m_generation)
                event();
        },
        Qt::QueuedConnection);
}

void StreamSocket::raiseError(qint32 number, const QString &description)
{
    m_errorPosted = true;
    post([this, number, description] {
        m_errorPosted = false;
        SocketError error;
        error.Number = number;
        error.Description = description;
        Q_EMIT Error(error);
    });
}

void StreamSocket::Connect()
{
    // Dropping a pending attempt here is how a user gets away from a host that
    // does not answer: there is no other way to cancel it. The abandoned
    // attempt reports nothing, since its events carry the old generation.
    Close();

    // QTcpSocket takes a quint16; wrapping -1 to 65535 would connect somewhere
    // the user never asked for.
    if (m_remotePort < TcpPortRange::Lowest || m_remotePort > TcpPortRange::Highest) {
        const QString description = u"잘못된 포트 %1: 포트는 %2부터 %3까지입니다"_s.arg(m_remotePort)
                                        .arg(TcpPortRange::Lowest)
                                        .arg(TcpPortRange::Highest);
        raiseError(InvalidPortError, description);
        return;
    }
    // As QTcpSocket itself is from the call on, until it reports otherwise.
    m_linkState = QAbstractSocket::HostLookupState;
    toReader([reader = m_reader.get(), generation = m_generation, host = m_remoteHost,
              port = static_cast<quint16>(m_remotePort), timings = m_deadLinkTimings] {
        reader->connectTo(generation, host, port, timings);
    });
}

void StreamSocket::Close()
{
    ++m_generation;
    toReader([reader = m_reader.get(), generation = m_generation] { reader->abort(generation); });
    m_linkState = QAbstractSocket::UnconnectedState;
    m_received.clear();
    m_writesInReader = false;
    m_codec.reset();
    m_holdTimer.stop();
    m_carriedOver = 0;
    m_dataArrivalPosted = false;
    m_releaseDue = false;
    m_errorPosted = false;
    m_connected = false;
    m_failed = false;
}

StreamSocket::SocketState StreamSocket::State() const
{
    if (m_connected) {
        if (m_linkState == QAbstractSocket::ConnectedState)
            return SocketState::Connected;
        // Whatever came before the end is still to be shown, and a failure
        // still to be reported: the watchdog must not end it silently first.
        if (m_dataArrivalPosted || m_errorPosted || !m_received.isEmpty() || m_reader->holdsBytes()
            || m_codec.holdsPartialCharacter())
            return SocketState::Connected;
        return SocketState::Closing;
    }
    switch (m_linkState) {
    case QAbstractSocket::HostLookupState:
        return SocketState::ResolvingHost;
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::ConnectedState: // up, but not yet reported by Connected()
        return SocketState::Connecting;
    case QAbstractSocket::ClosingState:
        return SocketState::Closing;
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
        break;
    }
    return m_failed ? SocketState::Error : SocketState::Closed;
}

bool StreamSocket::LinkEnded() const
{
    return m_connected && m_linkState != QAbstractSocket::ConnectedState;
}

bool StreamSocket::SendData(const QString &text)
{
    if (text.isEmpty())
        return true;
    if (m_linkState != QAbstractSocket::ConnectedState) {
        raiseError(NotConnectedError, u"연결되어 있지 않아 글을 보내지 못했습니다"_s);
        return false;
    }
    const QByteArray bytes = m_codec.encode(withLoneSurrogatesReplaced(text));
    // Lines are never held back: handed to the system here, unless earlier
    // ones still wait in the reader's thread, which is a turn of that thread
    // later. What the system does not take now goes there too, in order.
    const qint64 sent = m_writesInReader ? 0 : m_reader->writeNow(m_generation, bytes);
    if (sent < bytes.size()) {
        m_writesInReader = true;
        toReader([reader = m_reader.get(), rest = bytes.sliced(sent), sequence = ++m_lastHandedWrite] {
            reader->write(rest, sequence);
        });
    }
    return true;
}

// No more bytes can come: the socket has seen the end, and everything it
// read before the end has been taken.
bool StreamSocket::streamEnded() const
{
    return m_linkState != QAbstractSocket::ConnectedState && m_received.isEmpty() && !m_reader->holdsBytes();
}

void StreamSocket::GetData(QString &data)
{
    const bool carried = m_codec.holdsPartialCharacter();
    // Kept back long enough: what came before goes first, as text of its own.
    const QString released = std::exchange(m_releaseDue, false) ? m_codec.releaseHeld() : QString();
    data = m_codec.decode(std::exchange(m_received, {}));
    m_carriedOver = released.size() + m_codec.carriedOver();
    if (!released.isEmpty())
        data.prepend(released);
    // A character cut off by the close is shown as broken rather than
    // vanishing.
    if (streamEnded()) {
        const QString rest = m_codec.finish();
        if (data.isEmpty() && carried)
            m_carriedOver = rest.size(); // all of it began in the data taken before
        data += rest;
    }
    followHeldBytes();
    takeArrived();
}

bool StreamSocket::CanWriteData() const
{
    return m_codec.isSettled() && !m_releaseDue;
}

qsizetype StreamSocket::DataRoom() const
{
    return TextWriter::roomFor(m_received.size() + m_codec.heldByteCount());
}

void StreamSocket::GetData(TextWriter &data)
{
    if (!CanWriteData())
        return;
    const bool carried = m_codec.holdsPartialCharacter();
    const qsizetype start = data.size();
    [[maybe_unused]] const bool settled = m_codec.decodeInto(m_received, data);
    Q_ASSERT(settled);
    // Emptied, not freed: the reader fills it again next time.
    m_received.resize(0);
    m_carriedOver = m_codec.carriedOver();
    if (streamEnded()) {
        const QString rest = m_codec.finish(); // U+FFFD alone: no line feeds
        if (data.size() == start && carried)
            m_carriedOver = rest.size();
        for (const QChar unit : rest)
            data.put(unit.unicode());
    }
    followHeldBytes();
    takeArrived();
}

// The wait for the bytes kept back runs from when they were first kept.
void StreamSocket::followHeldBytes()
{
    const bool holding = m_codec.holdsUndecidedText();
    if (holding != m_holdTimer.isActive()) {
        if (holding)
            m_holdTimer.start();
        else
            m_holdTimer.stop();
    }
}

void StreamSocket::onConnected(quint64 generation)
{
    // Already from the event loop: raised here, in the reports' order.
    if (!current(generation))
        return;
    m_connected = true;
    Q_EMIT Connected();
}

void StreamSocket::onBytesArrived(quint64 generation)
{
    if (current(generation))
        takeArrived();
}

// The reader's bytes are taken only while none are waiting here, so that
// what one arrival hands over stays within what the reader holds at once;
// GetData() takes the next as soon as it has emptied these.
void StreamSocket::takeArrived()
{
    if (!m_received.isEmpty())
        return;
    if (m_reader->take(m_received))
        toReader([reader = m_reader.get()] { reader->readWaiting(); });
    if (!m_received.isEmpty())
        postDataArrival();
}

// The peer closed while the last character it sent is still incomplete: one
// more arrival hands over what is left of it.
void StreamSocket::onDisconnected(quint64 generation)
{
    if (current(generation) && m_connected && m_codec.holdsPartialCharacter())
        postDataArrival();
}

// The bytes kept back are handed over as an arrival, as if they had only
// now come: the window takes text from the socket at DataArrival alone.
void StreamSocket::onHoldElapsed()
{
    if (!m_connected || !m_codec.holdsUndecidedText())
        return;
    m_releaseDue = true;
    postDataArrival();
}

void StreamSocket::postDataArrival()
{
    // One event covers everything that arrives before the handler runs.
    if (m_dataArrivalPosted)
        return;
    m_dataArrivalPosted = true;
    post([this] {
        m_dataArrivalPosted = false;
        const qint64 received = m_received.size();
        const qint64 held = m_codec.heldByteCount();
        // Kept-back bytes alone are worth an event only once they can go.
        if (received > 0 || ((streamEnded() || m_releaseDue) && held > 0))
            Q_EMIT DataArrival(
                static_cast<qint32>(std::min<qint64>(received + held, std::numeric_limits<qint32>::max())));
    });
}

void StreamSocket::onFailed(quint64 generation, QAbstractSocket::SocketError error, const QString &description,
                            bool wasUp, bool reset)
{
    if (!current(generation))
        return;
    // The peer closing its side is the normal end of a chat, not a failure:
    // the state stops being Connected once its last data has been taken.
    if (error == QAbstractSocket::RemoteHostClosedError && !reset)
        return;
    m_failed = true;
    // A character cut off by the end is handed over before the report.
    if (m_connected && m_codec.holdsPartialCharacter())
        postDataArrival();
    if (error == QAbstractSocket::RemoteHostClosedError)
        raiseError(ResetError, u"서버가 연결을 재설정했습니다"_s);
    else if (wasUp && (error == QAbstractSocket::SocketTimeoutError || error == QAbstractSocket::NetworkError))
        raiseError(DeadLinkError, u"서버가 응답하지 않습니다"_s);
    else
        raiseError(static_cast<qint32>(error), description);
}
