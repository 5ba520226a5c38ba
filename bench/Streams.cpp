/*
 * Prepares the traffic for the benchmark's streams: sample lines are encoded once, repeated as
 * bytes into a large block, and a byte target is turned into a whole number of blocks for the peer
 * to send.
 */
#include "Streams.h"

#include "Cp949Encoder.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace bench {

QByteArray chatLinesBlock(Encoding encoding)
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
    const Cp949Encoder cp949;
    QByteArray once;
    for (const QString &line : lines)
        once += (encoding == Encoding::Cp949 ? cp949.encode(line) : line.toUtf8()) + "\r\n";
    constexpr qsizetype BlockBytes = 1 << 20;
    QByteArray block;
    // Only whole copies are added, so the block ends at a line end and may pass 1 MiB by less than
    // one copy, which the extra reserve covers.
    block.reserve(BlockBytes + once.size());
    while (block.size() < BlockBytes)
        block += once;
    return block;
}

QString endMarker()
{
    return u"#end of stream#\r\n"_s;
}

StreamingPeer streamOf(const QByteArray &block, qint64 totalBytes)
{
    // Rounds down: 16 MiB with a block of 1,048,700 bytes gives 15 blocks. The block must not be
    // empty.
    const qint64 blocks = std::max<qint64>(1, totalBytes / block.size());
    return StreamingPeer(block, blocks * block.size(), endMarker().toUtf8(), StreamingPeer::Ending::StayOpen,
                         StreamingPeer::Gate::Closed);
}

} // namespace bench
