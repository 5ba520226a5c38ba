/*
 * Runs a flood in a server process of its own and reads back how long it took. The FloodServer
 * class is the parent's side: it starts the program, learns the port from the first line printed,
 * and later parses the second line as the result. runFloodServer is the child's side, serving a
 * single client and timing it until that client closes. runReadChild is a plain reader to set
 * against the window.
 */
#include "FloodServer.h"

#include "FloodFigures.h"
#include "LoopbackSockets.h"
#include "Patterns.h"

#include <sys/socket.h>

#include <QDeadlineTimer>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr int StartMs = 10'000;
constexpr int AcceptMs = 60'000;
// How long the server waits for its reader to close once it has written all.
constexpr int CloseWaitMs = 120'000;
constexpr int ReadStepMs = 1'000;

// The arguments after `option`, or none when it is not there.
std::vector<QByteArray> argumentsAfter(int argc, char **argv, const char *option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return std::vector<QByteArray>(argv + i + 1, argv + argc);
    }
    return {};
}

} // namespace

FloodServer::FloodServer(const QString &program, const QString &pattern, qint64 bytes, int sendBuffer)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, {u"--flood-server"_s, pattern, QString::number(bytes), u"0"_s,
                              QString::number(sendBuffer)});
    const QDeadlineTimer deadline(StartMs);
    // Output may come in pieces, so this waits for a whole line; a child that exits early or the
    // deadline also ends the wait.
    while (!m_process.canReadLine() && !deadline.hasExpired()
           && m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    if (m_process.canReadLine())
        m_port = static_cast<quint16>(m_process.readLine().trimmed().toUInt());
}

FloodServer::~FloodServer()
{
    // A server no client ever reached would otherwise wait out its accept time.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(StartMs);
    }
}

double FloodServer::Result::megabytesPerSecond() const
{
    return seconds > 0 ? static_cast<double>(bytes) / seconds / MB : 0;
}

bool FloodServer::done()
{
    // The state changes only while the event loop or a waitFor call handles the child's exit, so a
    // polling caller must keep events running.
    return m_process.state() == QProcess::NotRunning;
}

std::optional<FloodServer::Result> FloodServer::result(int timeoutMs)
{
    // done() comes first because waitForFinished returns false for a process that has already
    // ended.
    if (!done() && !m_process.waitForFinished(timeoutMs))
        return std::nullopt;
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
        return std::nullopt;
    // The constructor took the port line, so two numbers remain. Reading drains them: a second
    // call finds nothing to parse.
    const QList<QByteArray> fields = m_process.readAll().trimmed().split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    // Nanoseconds become seconds: "200000000 400000000" is 0.4 s, hence 500 MB/s.
    return Result{fields[0].toLongLong(), static_cast<double>(fields[1].toLongLong()) / 1e9};
}

int runFloodServer(int argc, char **argv)
{
    const std::vector<QByteArray> arguments = argumentsAfter(argc, argv, "--flood-server");
    // Each failure has its own exit code, from 2 to 5; result() treats them alike, as no result.
    if (arguments.size() < 2)
        return 2;
    const QByteArray block = patternBlock(QString::fromLatin1(arguments[0]));
    const qint64 bytes = arguments[1].toLongLong();
    const auto port = static_cast<quint16>(arguments.size() > 2 ? arguments[2].toUInt() : 0);
    // A small send buffer, as some servers set, makes every arrival small.
    const int sendBuffer = arguments.size() > 3 ? arguments[3].toInt() : 0;
    if (block.isEmpty() || bytes <= 0)
        return 2;
    const loopback::Listener listener(1, port);
    std::printf("%u\n", static_cast<unsigned>(listener.port()));
    // Output to a pipe is buffered, so without the flush the parent would not see the port while
    // this process waits for a client.
    std::fflush(stdout);
    const loopback::Fd client = listener.accept(AcceptMs);
    if (!client.valid())
        return 3;
    if (sendBuffer > 0)
        ::setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

    // Whole blocks only, and at least one: 1000 bytes asked of a 300-byte block sends 900.
    const qint64 blocks = std::max<qint64>(1, bytes / block.size());
    const auto first = std::chrono::steady_clock::now();
    for (qint64 i = 0; i < blocks; ++i) {
        if (!loopback::writeAll(client.get(), block))
            return 4;
    }
    // The close order as the last line: the window closes once it has all.
    if (!loopback::writeAll(client.get(), "/X"))
        return 4;
    ::shutdown(client.get(), SHUT_WR);
    std::array<char, 4096> sink{};
    bool closed = false;
    // A read of 0 means the client has closed; anything else uses up one step of the wait.
    for (int waited = 0; !closed && waited < CloseWaitMs; waited += ReadStepMs)
        closed = loopback::readSome(client.get(), sink.data(), sink.size(), ReadStepMs) == 0;
    // Taken after the close, so the time covers the reader's work on the last bytes, not just the
    // writing.
    const auto last = std::chrono::steady_clock::now();
    if (!closed)
        return 5;
    // The 2 counts the bytes of the close order.
    std::printf("%lld %lld\n", static_cast<long long>(blocks * block.size() + 2),
                static_cast<long long>(std::chrono::nanoseconds(last - first).count()));
    return 0;
}

int runReadChild(int argc, char **argv)
{
    const std::vector<QByteArray> arguments = argumentsAfter(argc, argv, "--read-child");
    if (arguments.empty())
        return 2;
    const loopback::Fd socket = loopback::connectTo(static_cast<quint16>(arguments[0].toUInt()));
    if (!socket.valid())
        return 3;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 count =
            loopback::readSome(socket.get(), buffer.data(), static_cast<qint64>(buffer.size()), CloseWaitMs);
        // The server's shutdown of its sending side ends the stream here; this process then exits,
        // which closes the connection the server is waiting on.
        if (count == 0)
            return 0;
        if (count < 0)
            return 4;
    }
}

} // namespace bench
