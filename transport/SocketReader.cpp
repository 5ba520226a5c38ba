#include "SocketReader.h"

#include <QMutexLocker>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {
// What the socket takes from the system at a time while the system holds
// little: small reads let a server with a small send buffer go on writing
// while the rest of what it sent is still being read, rather than wait for
// one big read to empty its buffer. From a server with a 64 KiB send
// buffer the window took in about 15 % more with 32 KiB than with 1 MiB.
// Smaller steps cost more turns of this thread than they gain.
constexpr qint64 ReadStep = 32 * 1024;
// Beyond this much waiting in the system the server is ahead, not waiting
// for us: then each read takes as much as it may, since small ones only
// cost turns of this thread (fast floods of ASCII took in a quarter less).
constexpr qint64 Backlog = 256 * 1024;
} // namespace

SocketReader::SocketReader(qint64 limit)
    : m_limit(limit)
    , m_socket(new QTcpSocket(this))
{
    m_socket->setReadBufferSize(std::min(limit, ReadStep));
    connect(m_socket, &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) { Q_EMIT stateChanged(m_generation, state); });
    connect(m_socket, &QTcpSocket::connected, this, &SocketReader::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &SocketReader::readWaiting);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { Q_EMIT disconnected(m_generation); });
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SocketReader::onBytesWritten);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SocketReader::onErrorOccurred);
}

SocketReader::~SocketReader() = default;

void SocketReader::connectTo(quint64 generation, const QString &host, quint16 port, const DeadLinkTimings &timings)
{
    abort(generation);
    m_timings = timings;
    m_socket->connectToHost(host, port);
}

// The order matters: whatever abort() emits still carries the old generation.
void SocketReader::abort(quint64 generation)
{
    m_socket->abort();
    releaseProbe();
    m_generation = generation;
    const QMutexLocker lock(&m_mutex);
    m_arrived.clear();
    m_ownerNotified = false;
    m_socketHoldsMore = false;
}

void SocketReader::write(const QByteArray &bytes, quint64 sequence)
{
    m_lastWrite = sequence;
    // A connection that has failed since the owner sent the line: the owner
    // hears of that failure anyway.
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        // A failure to write comes as errorOccurred, like every other failure.
        m_socket->write(bytes);
        m_socket->flush();
    }
    onBytesWritten();
}

void SocketReader::onBytesWritten()
{
    if (m_socket->bytesToWrite() == 0)
        Q_EMIT written(m_generation, m_lastWrite);
}

void SocketReader::readWaiting()
{
    bool notify = false;
    {
        const QMutexLocker lock(&m_mutex);
        const qsizetype before = m_arrived.size();
        const qint64 count = std::min(m_limit - before, m_socket->bytesAvailable());
        if (count > 0) {
            m_arrived.resize(before + count);
            const qint64 read = m_socket->read(m_arrived.data() + before, count);
            m_arrived.resize(before + std::max<qint64>(read, 0));
        }
        m_socketHoldsMore = m_socket->bytesAvailable() > 0;
        notify = !m_arrived.isEmpty() && !std::exchange(m_ownerNotified, true);
    }
    m_socket->setReadBufferSize(m_probe.bytesWaiting() > Backlog ? m_limit : std::min(m_limit, ReadStep));
    if (notify)
        Q_EMIT bytesArrived(m_generation);
}

void SocketReader::shutdown()
{
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    releaseProbe();
}

bool SocketReader::take(QByteArray &into)
{
    Q_ASSERT(into.isEmpty());
    const QMutexLocker lock(&m_mutex);
    // Swapped, not copied: the two buffers take turns, each keeping its
    // capacity, so a flood allocates nothing here.
    into.swap(m_arrived);
    m_ownerNotified = false;
    return m_socketHoldsMore;
}

bool SocketReader::holdsBytes() const
{
    const QMutexLocker lock(&m_mutex);
    return !m_arrived.isEmpty() || m_socketHoldsMore;
}

qint64 SocketReader::writeNow(quint64 generation, QByteArrayView bytes)
{
    const QMutexLocker lock(&m_probeMutex);
    if (generation != m_probeGeneration)
        return 0;
    return m_probe.sendNow(bytes.data(), bytes.size());
}

void SocketReader::releaseProbe()
{
    const QMutexLocker lock(&m_probeMutex);
    m_probe.release();
}

void SocketReader::onConnected()
{
    // Chat lines are small and must not wait for a full segment.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    {
        const QMutexLocker lock(&m_probeMutex);
        m_probe.watch(m_socket->socketDescriptor(), m_timings);
        m_probeGeneration = m_generation;
    }
    Q_EMIT connected(m_generation);
}

// Qt reports a reset as the peer having closed, and a far side that stopped
// answering as a timeout or network error with the system's wording; the
// probe, which must be asked here before it lets go, still sees which it was.
void SocketReader::onErrorOccurred(QAbstractSocket::SocketError error)
{
    const bool wasUp = m_probe.watching();
    const bool reset = m_probe.ending() == TcpLinkProbe::Ending::Reset;
    releaseProbe();
    Q_EMIT failed(m_generation, error, m_socket->errorString(), wasUp, reset);
}
