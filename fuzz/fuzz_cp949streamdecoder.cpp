// The code page 949 stream decoder on any bytes, cut anywhere: the text is
// the same as when the stream is decoded whole, at most one lead byte waits
// for its trail, and a broken carry-over is exactly that byte turned U+FFFD.
//
// Input: a stream and where to cut it (CutStream.h).
#include "Cp949StreamDecoder.h"
#include "CutStream.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto [pieceLengths, stream] = cutStream(data, size);

    Cp949StreamDecoder pieces;
    FUZZ_CHECK(pieces.isValid());
    QString text;
    qsizetype from = 0;
    pieceLengths.append(stream.size()); // the rest
    for (const qsizetype length : pieceLengths) {
        const qsizetype take = std::min(length, stream.size() - from);
        const bool held = pieces.holdsPartialCharacter();
        const QString piece = pieces.decode(stream.sliced(from, take));
        from += take;
        FUZZ_CHECK(pieces.heldByteCount() <= 1);
        FUZZ_CHECK(pieces.brokenCarryOver() <= (held ? 1 : 0));
        FUZZ_CHECK(pieces.brokenCarryOver() == 0 || piece.startsWith(QChar::ReplacementCharacter));
        text += piece;
    }
    text += pieces.finish();
    FUZZ_CHECK(!pieces.holdsPartialCharacter());

    Cp949StreamDecoder whole;
    // In two statements: the operands of + may be evaluated in either order,
    // and finish() must come after decode().
    QString wholeText = whole.decode(stream);
    wholeText += whole.finish();
    FUZZ_CHECK(text == wholeText);
    // Every byte gives at most one character, and ASCII alone stays as it is.
    FUZZ_CHECK(text.size() <= stream.size());
    if (std::all_of(stream.begin(), stream.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        FUZZ_CHECK(text == QString::fromLatin1(stream));
    return 0;
}
