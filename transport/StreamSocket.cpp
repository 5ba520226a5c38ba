#include "StreamSocket.h"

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
// How much the socket takes from the system before the arrival is handed
// over. A flooding server could otherwise fill a buffer of tens of megabytes
// (the system's receive window grows to that) before one arrival, which the
// window would then spend a long time on, deaf to clicks and its watchdog.
constexpr qint64 ReadBufferBytes = 1 << 20;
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
{
    m_socket.setReadBufferSize(ReadBufferBytes);
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(UndecidedHold);
    connect(&m_holdTimer, &QTimer::timeout, this, &StreamSocket::onHoldElapsed);
    connect(&m_socket, &QTcpSocket::connected, this, &StreamSocket::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &StreamSocket::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &StreamSocket::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &StreamSocket::onErrorOccurred);
}

// The inner socket outlives the members declared after it and reports its
// own abort as it goes: none of that may reach the handlers here.
StreamSocket::~StreamSocket()
{
    disconnect(&m_socket, nullptr, this, nullptr);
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
    m_socket.connectToHost(m_remoteHost, static_cast<quint16>(m_remotePort));
}

// The order matters: whatever abort() emits still carries the old generation.
void StreamSocket::Close()
{
    m_socket.abort();
    m_probe.release();
    ++m_generation;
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
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            return SocketState::Connected;
        // Whatever came before the end is still to be shown, and a failure
        // still to be reported: the watchdog must not end it silently first.
        if (m_dataArrivalPosted || m_errorPosted || m_socket.bytesAvailable() > 0
            || m_codec.holdsPartialCharacter())
            return SocketState::Connected;
        return SocketState::Closing;
    }
    switch (m_socket.state()) {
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

bool StreamSocket::SendData(const QString &text)
{
    if (text.isEmpty())
        return true;
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        raiseError(NotConnectedError, u"연결되어 있지 않아 글을 보내지 못했습니다"_s);
        return false;
    }
    // A failure to write comes as errorOccurred, like every other failure.
    m_socket.write(m_codec.encode(withLoneSurrogatesReplaced(text)));
    // Hand the bytes to the system now rather than on the next loop pass:
    // lines are never held back.
    m_socket.flush();
    return true;
}

void StreamSocket::GetData(QString &data)
{
    const bool carried = m_codec.holdsPartialCharacter();
    // Kept back long enough: what came before goes first, as text of its own.
    const QString released = std::exchange(m_releaseDue, false) ? m_codec.releaseHeld() : QString();
    data = m_codec.decode(m_socket.readAll());
    m_carriedOver = released.size() + m_codec.carriedOver();
    if (!released.isEmpty())
        data.prepend(released);
    // No more bytes can come: a character cut off by the close is shown as
    // broken rather than vanishing.
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        const QString rest = m_codec.finish();
        if (data.isEmpty() && carried)
            m_carriedOver = rest.size(); // all of it began in the data taken before
        data += rest;
    }
    followHeldBytes();
}

bool StreamSocket::CanWriteData() const
{
    return m_codec.isSettled() && !m_releaseDue;
}

qsizetype StreamSocket::DataRoom() const
{
    return TextWriter::roomFor(m_socket.bytesAvailable() + m_codec.heldByteCount());
}

void StreamSocket::GetData(TextWriter &data)
{
    if (!CanWriteData())
        return;
    const bool carried = m_codec.holdsPartialCharacter();
    const qsizetype start = data.size();
    // The bytes are copied out of the socket's own buffer into an array kept
    // for them (about 4 % of the window's time in a flood): the buffered
    // socket offers no way to read them where it put them, and the copy is
    // one fast pass beside the decoder's walk. readAll() would make a new
    // array for every arrival and leave about a megabyte more of the heap
    // in use under a flood.
    m_readBuffer.resize(m_socket.bytesAvailable());
    const qint64 read = std::max<qint64>(0, m_socket.read(m_readBuffer.data(), m_readBuffer.size()));
    [[maybe_unused]] const bool settled = m_codec.decodeInto(QByteArrayView(m_readBuffer).first(read), data);
    Q_ASSERT(settled);
    m_carriedOver = m_codec.carriedOver();
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        const QString rest = m_codec.finish(); // U+FFFD alone: no line feeds
        if (data.size() == start && carried)
            m_carriedOver = rest.size();
        for (const QChar unit : rest)
            data.put(unit.unicode());
    }
    followHeldBytes();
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

void StreamSocket::onConnected()
{
    // Chat lines are small and must not wait for a full segment.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_probe.watch(m_socket.socketDescriptor(), m_deadLinkTimings);
    post([this] {
        m_connected = true;
        Q_EMIT Connected();
    });
}

void StreamSocket::onReadyRead()
{
    postDataArrival();
}

// The peer closed while the last character it sent is still incomplete: one
// more arrival hands over what is left of it.
void StreamSocket::onDisconnected()
{
    if (m_connected && m_codec.holdsPartialCharacter())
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
        const bool peerClosed = m_socket.state() != QAbstractSocket::ConnectedState;
        const qint64 received = m_socket.bytesAvailable();
        const qint64 held = m_codec.heldByteCount();
        // Kept-back bytes alone are worth an event only once they can go.
        if (received > 0 || ((peerClosed || m_releaseDue) && held > 0))
            Q_EMIT DataArrival(
                static_cast<qint32>(std::min<qint64>(received + held, std::numeric_limits<qint32>::max())));
    });
}

// Qt reports a reset as the peer having closed, and a far side that stopped
// answering as a timeout or network error with the system's wording; the
// probe still sees which it was.
void StreamSocket::onErrorOccurred(QAbstractSocket::SocketError error)
{
    const bool wasUp = m_probe.watching();
    const TcpLinkProbe::Ending ending = m_probe.ending();
    m_probe.release();
    // The peer closing its side is the normal end of a chat, not a failure:
    // the state stops being Connected once its last data has been taken.
    if (error == QAbstractSocket::RemoteHostClosedError && ending != TcpLinkProbe::Ending::Reset)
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
        raiseError(static_cast<qint32>(error), m_socket.errorString());
}
