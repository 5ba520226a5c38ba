/*
 * Implements the sending side of a flood: a block of chat lines, an end marker, and a peer whose
 * thread accepts one client, waits for start(), and writes the block repeatedly and then the
 * marker. The owner and the thread share only the atomic start flag and first-byte time while it
 * runs.
 */
#include "FloodPeer.h"

#include <QDeadlineTimer>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace bench {

namespace {
constexpr int AcceptTimeoutMs = 10'000;
constexpr int CloseTimeoutMs = 30'000;
constexpr int StartPollMs = 1;
} // namespace

QByteArray chatLinesBlock()
{
    // Line lengths and scripts vary so that nothing depends on a lucky size.
    const std::array<QString, 6> lines{
        u"[12:01:07] minji: 오늘 회의는 세 시에 시작합니다. 자료는 공유 폴더에 있어요. ok?"_s,
        u"[12:01:09] junho: 알겠습니다, 곧 갈게요 - see you at 3, bring the slides please"_s,
        u"[12:01:15] server: user 'haneul' joined the room #general (42 users online now)"_s,
        u"[12:01:16] haneul: 안녕하세요! 처음 뵙겠습니다. 잘 부탁드립니다 :) 반가워요 여러분"_s,
        u"[12:01:20] minji: The quick brown fox jumps over the lazy dog 0123456789 !?"_s,
        u"[12:01:22] junho: 다람쥐 헌 쳇바퀴에 타고파, 키스의 고유조건은 입술끼리 만나야 하고"_s,
    };
    QByteArray once;
    for (const QString &line : lines)
        once += line.toUtf8() + "\r\n";
    constexpr qsizetype BlockBytes = 1 << 20;
    QByteArray block;
    block.reserve(BlockBytes + once.size());
    // Only whole repetitions are added, so the block ends at a line break and slightly exceeds 1
    // MiB, which the reserve above allows for.
    while (block.size() < BlockBytes)
        block += once;
    return block;
}

QString floodEndMarker()
{
    return u"#end of flood#\r\n"_s;
}

// The block must not be empty, as its size is a divisor; a total smaller than one block still
// sends one. The thread is the last member, so run() starts with all the others initialised.
FloodPeer::FloodPeer(QByteArray block, qint64 totalBytes)
    : m_block(std::move(block))
    , m_marker(floodEndMarker().toUtf8())
    , m_blocks(std::max<qint64>(1, totalBytes / m_block.size()))
    , m_thread([this] { run(); })
{
}

FloodPeer::~FloodPeer()
{
    // Releases a run() still polling for start(), so that join() need not sit out that timeout.
    m_go = true;
    join();
}

qint64 FloodPeer::floodBytes() const
{
    return m_blocks * m_block.size() + m_marker.size();
}

Clock::time_point FloodPeer::firstByte() const
{
    return Clock::time_point(Clock::duration(m_firstByte.load()));
}

void FloodPeer::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FloodPeer::run()
{
    Fd client = m_listener.accept(AcceptTimeoutMs);
    if (!client.valid())
        return;
    const QDeadlineTimer giveUp(AcceptTimeoutMs);
    while (!m_go && !giveUp.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(StartPollMs));

    m_firstByte = Clock::now().time_since_epoch().count();
    bool open = true;
    // A failed write ends the flood early, and the marker is then not sent.
    for (qint64 i = 0; i < m_blocks && open; ++i)
        open = writeAll(client.get(), m_block);
    if (open)
        writeAll(client.get(), m_marker);

    // Held open until the client leaves, so that the end of the flood is not
    // also the end of the connection.
    std::array<char, 4096> sink{};
    const QDeadlineTimer closeDeadline(CloseTimeoutMs);
    while (!closeDeadline.hasExpired() && readSome(client.get(), sink.data(), sink.size(), 100) != 0) {
    }
}

} // namespace bench
