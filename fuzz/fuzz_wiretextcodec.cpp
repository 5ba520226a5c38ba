// The connection's codec on a stream cut anywhere, with the held bytes let
// go after some pieces as the socket's timer does: the encoding it settles
// on, and the byte that settled it, are those of the whole stream. On a
// stream it never settles, the text is the UTF-8 reading, however cut. On
// valid code page 949 and on valid UTF-8 (made from the input), it settles
// on no other encoding, and every character after the deciding byte shows
// exactly as that encoding reads it.
//
// Input: a stream and where to cut it (CutStream.h); the low bit of each
// piece length says whether the held bytes are let go after that piece.
#include "Cp949Encoder.h"
#include "Cp949StreamDecoder.h"
#include "CutStream.h"
#include "FuzzCheck.h"
#include "Utf8Sequences.h"
#include "Utf8StreamDecoder.h"
#include "WireTextCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using Encoding = WireTextCodec::Encoding;

struct Delivery
{
    QString text;
    bool settled = false;
    Encoding encoding = Encoding::Utf8;
    qint64 decidingByte = -1;
};

// One codec for every run, made afresh by reset() as on each connection:
// building its table of the code page's pairs each time would be most of
// the work.
WireTextCodec &sharedCodec()
{
    static WireTextCodec codec;
    return codec;
}

Delivery deliver(const QByteArray &stream, const QList<qsizetype> &pieceLengths, bool letGo)
{
    WireTextCodec &codec = sharedCodec();
    codec.reset();
    Delivery delivery;
    qsizetype from = 0;
    for (const qsizetype length : pieceLengths) {
        const qsizetype take = std::min(length, stream.size() - from);
        delivery.text += codec.decode(stream.sliced(from, take));
        from += take;
        FUZZ_CHECK(codec.heldByteCount() <= WireTextCodec::HoldLimit + 3);
        if (letGo && (length & 1) != 0)
            delivery.text += codec.releaseHeld();
    }
    delivery.text += codec.decode(stream.sliced(from));
    delivery.text += codec.finish();
    FUZZ_CHECK(!codec.holdsPartialCharacter());
    delivery.settled = codec.isSettled();
    delivery.encoding = codec.encoding();
    delivery.decidingByte = codec.decidingByte();
    return delivery;
}

// The text of the characters that start after the deciding byte, the
// stream read from its start in the encoding it is valid in.
QString afterDecision(const QByteArray &stream, qint64 decidingByte, Encoding encoding)
{
    qsizetype from = 0;
    while (from <= decidingByte) {
        const auto lead = static_cast<unsigned char>(stream[from]);
        from += encoding == Encoding::Cp949 ? (lead < 0x80 ? 1 : 2) : std::max(1, Utf8Sequences::length(lead));
    }
    if (encoding == Encoding::Utf8)
        return QString::fromUtf8(stream.sliced(from));
    Cp949StreamDecoder decoder;
    return decoder.decode(stream.sliced(from)) + decoder.finish();
}

void checkCuts(const QByteArray &stream, const QList<qsizetype> &pieceLengths, const Encoding *validIn)
{
    const Delivery whole = deliver(stream, {}, false);
    for (const bool letGo : {false, true}) {
        const Delivery cut = deliver(stream, pieceLengths, letGo);
        FUZZ_CHECK(cut.settled == whole.settled);
        FUZZ_CHECK(cut.encoding == whole.encoding);
        FUZZ_CHECK(cut.decidingByte == whole.decidingByte);
        if (!whole.settled) {
            Utf8StreamDecoder utf8;
            FUZZ_CHECK(cut.text == whole.text);
            FUZZ_CHECK(whole.text == utf8.decode(stream) + utf8.finish());
            continue;
        }
        if (validIn == nullptr)
            continue;
        FUZZ_CHECK(whole.encoding == *validIn);
        const QString after = afterDecision(stream, whole.decidingByte, whole.encoding);
        FUZZ_CHECK(whole.text.endsWith(after));
        FUZZ_CHECK(cut.text.endsWith(after));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto [pieceLengths, stream] = cutStream(data, size);

    // Any bytes at all.
    checkCuts(stream, pieceLengths, nullptr);

    // The input made valid UTF-8: its reading with U+FFFD for what is not.
    const Encoding utf8 = Encoding::Utf8;
    checkCuts(QString::fromUtf8(stream).toUtf8(), pieceLengths, &utf8);

    // The input made valid code page 949: the characters its reading finds,
    // written back.
    Cp949StreamDecoder decoder;
    FUZZ_CHECK(decoder.isValid());
    QString text = decoder.decode(stream) + decoder.finish();
    text.remove(QChar::ReplacementCharacter);
    const Cp949Encoder encoder;
    const Encoding cp949 = Encoding::Cp949;
    checkCuts(encoder.encode(text), pieceLengths, &cp949);
    return 0;
}
