// The arrival path that writes straight into the transcript, against the
// plain one made of the pieces it stands for, on a stream cut anywhere: for
// each arrival, the codec's text, its characters carried over from before
// appended first, each piece's line breaks made CR LF (NormaliseLineBreaks),
// then TranscriptText::append. The transcript's text, its blocks, the
// characters carried over from before (which the close order is tested
// without) and the encoding settled on must be the same.
//
// Input: a stream and where to cut it (CutStream.h). Bit 4 of the first
// byte puts a line in front that settles the stream on UTF-8, bit 5 one
// that settles it on code page 949, so that most of it goes the one-pass
// way; with neither, the stream settles as it may, or never.
#include "ArrivalPaths.h"
#include "CutStream.h"
#include "FuzzCheck.h"
#include "LineBreaks.h"
#include "TranscriptText.h"
#include "WireTextCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

using ArrivalPaths::appendInOnePass;
using ArrivalPaths::appendPlainly;
using ArrivalPaths::sharedCodec;

void appendEnd(WireTextCodec &codec, TranscriptText &transcript)
{
    QString rest = codec.finish();
    NormaliseLineBreaks(rest);
    transcript.append(rest);
}

void checkSame(const TranscriptText &onePass, const TranscriptText &plain)
{
    FUZZ_CHECK(onePass.text() == plain.text());
    FUZZ_CHECK(onePass.blockCount() == plain.blockCount());
    for (qsizetype block = 0; block < plain.blockCount(); ++block)
        FUZZ_CHECK(onePass.blockStreamStart(block) == plain.blockStreamStart(block));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    CutStream cut = cutStream(data, size);
    if (size > 0 && (data[0] & 0x10) != 0)
        cut.stream.prepend("\xec\x95\x88\xeb\x85\x95\r\n"); // 안녕 in UTF-8
    else if (size > 0 && (data[0] & 0x20) != 0)
        cut.stream.prepend("\xbe\xc8\xb3\xe7\r\n"); // 안녕 in code page 949

    WireTextCodec &onePassCodec = sharedCodec(0);
    WireTextCodec &plainCodec = sharedCodec(1);
    onePassCodec.reset();
    plainCodec.reset();
    // A bound no input reaches, smaller than the program's so that each run
    // makes small storage.
    constexpr qsizetype Bound = 1 << 16;
    TranscriptText onePass(Bound);
    TranscriptText plain(Bound);
    for (const QByteArrayView piece : cut.pieces()) {
        appendInOnePass(onePassCodec, piece, onePass);
        appendPlainly(plainCodec, piece, plain);
        FUZZ_CHECK(onePassCodec.holdsPartialCharacter() == plainCodec.holdsPartialCharacter());
        FUZZ_CHECK(onePassCodec.heldByteCount() == plainCodec.heldByteCount());
        FUZZ_CHECK(onePassCodec.carriedOver() == plainCodec.carriedOver());
        checkSame(onePass, plain);
    }
    appendEnd(onePassCodec, onePass);
    appendEnd(plainCodec, plain);
    checkSame(onePass, plain);
    FUZZ_CHECK(onePassCodec.isSettled() == plainCodec.isSettled());
    FUZZ_CHECK(onePassCodec.encoding() == plainCodec.encoding());
    return 0;
}
