#include "SocketReader.h"

#include <QMutexLocker>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

SocketReader::SocketReader(qint64 limit)
    : m_limit(limit)
    , m_socket(new QTcpSocket(this))
{
    m_socket->setReadBufferSize(limit);
    connect(m_socket, &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) { Q_EMIT stateChanged(m_generation, state); });
    connect(m_socket, &QTcpSocket::connected, this, &SocketReader::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &SocketReader::readWaiting);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { Q_EMIT disconnected(m_generation); });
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
    m_probe.release();
    m_generation = generation;
    const QMutexLocker lock(&m_mutex);
    m_arrived.clear();
    m_ownerNotified = false;
    m_socketHoldsMore = false;
}

void SocketReader::write(const QByteArray &bytes)
{
    // A failure to write comes as errorOccurred, like every other failure.
    m_socket->write(bytes);
    m_socket->flush();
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
    if (notify)
        Q_EMIT bytesArrived(m_generation);
}

void SocketReader::shutdown()
{
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    m_probe.release();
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

void SocketReader::onConnected()
{
    // Chat lines are small and must not wait for a full segment.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_probe.watch(m_socket->socketDescriptor(), m_timings);
    Q_EMIT connected(m_generation);
}

// Qt reports a reset as the peer having closed, and a far side that stopped
// answering as a timeout or network error with the system's wording; the
// probe, which must be asked here before it lets go, still sees which it was.
void SocketReader::onErrorOccurred(QAbstractSocket::SocketError error)
{
    const bool wasUp = m_probe.watching();
    const bool reset = m_probe.ending() == TcpLinkProbe::Ending::Reset;
    m_probe.release();
    Q_EMIT failed(m_generation, error, m_socket->errorString(), wasUp, reset);
}
