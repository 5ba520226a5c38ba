// The stream decoder on any bytes, cut anywhere: the text is the same as when
// the stream is decoded whole (by the decoder in one piece, and by Qt's own
// decoder), and never more than the start of one character waits for its rest.
// The count of broken carry-over is 0 when nothing was held back, and covers
// only U+FFFD at the start of the piece's text.
//
// Input: a stream and where to cut it (CutStream.h).
#include "CutStream.h"
#include "FuzzCheck.h"
#include "Utf8StreamDecoder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

QString decodePiece(Utf8StreamDecoder &decoder, const QByteArray &piece)
{
    const bool held = decoder.holdsPartialCharacter();
    const QString text = decoder.decode(piece);
    const qsizetype broken = decoder.brokenCarryOver();
    FUZZ_CHECK(broken == 0 || held);
    FUZZ_CHECK(broken <= text.size());
    FUZZ_CHECK(text.first(broken) == QString(broken, QChar::ReplacementCharacter));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto [pieceLengths, stream] = cutStream(data, size);

    Utf8StreamDecoder pieces;
    QString text;
    qsizetype from = 0;
    for (const qsizetype length : pieceLengths) {
        const qsizetype take = std::min(length, stream.size() - from);
        text += decodePiece(pieces, stream.sliced(from, take));
        from += take;
        FUZZ_CHECK(pieces.heldByteCount() <= 3);
    }
    text += decodePiece(pieces, stream.sliced(from));
    FUZZ_CHECK(pieces.heldByteCount() <= 3);
    text += pieces.finish();
    FUZZ_CHECK(!pieces.holdsPartialCharacter());

    Utf8StreamDecoder whole;
    // In two statements: the operands of + may be evaluated in either order,
    // and finish() must come after decode().
    QString wholeText = whole.decode(stream);
    wholeText += whole.finish();
    FUZZ_CHECK(text == wholeText);

    // Qt's own decoder on the whole stream. The stream decoder keeps a byte
    // order mark at the start as text, like every other character, where
    // QString::fromUtf8 drops it; otherwise the two agree as well.
    QStringDecoder qtDecoder(QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString reference = qtDecoder(stream);
    FUZZ_CHECK(text == reference);
    const bool startsWithBom = stream.startsWith("\xEF\xBB\xBF");
    FUZZ_CHECK(QString::fromUtf8(stream) == (startsWithBom ? reference.sliced(1) : reference));
    return 0;
}
