// The arrival path that writes straight into the transcript, with a bound
// of a few to a few thousand characters, so that every few arrivals trim it
// and some are longer than the bound itself. What stays must be the newest
// part of what the plain path shows unbounded, no longer than the bound;
// the character offsets, told of each change by the model, must count what
// stays; and the rows of every whole line that stays must be those of a
// fresh start.
//
// Input: two bytes for the bound (4 to 4099), one for the wrap width (its
// low six bits) and the settling line (bit 6: UTF-8, bit 7: code page 949),
// then a stream and where to cut it (CutStream.h).
#include "ArrivalPaths.h"
#include "CharacterOffsets.h"
#include "CutStream.h"
#include "FuzzCheck.h"
#include "TextRows.h"
#include "TranscriptText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using ArrivalPaths::appendInOnePass;
using ArrivalPaths::appendPlainly;
using ArrivalPaths::sharedCodec;

std::vector<qsizetype> rowStarts(const TranscriptText &model, qsizetype from)
{
    std::vector<qsizetype> starts;
    for (const TranscriptText::Row &row : TextRows::allRows(model)) {
        if (row.start >= from)
            starts.push_back(row.start);
    }
    return starts;
}

void check(const TranscriptText &bounded, const TranscriptText &whole, qsizetype bound)
{
    const QStringView kept = bounded.text();
    FUZZ_CHECK(kept.size() <= bound);
    FUZZ_CHECK(kept.isEmpty() || whole.text().endsWith(kept)); // a null text ends with no empty one
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < kept.size(); ++i) {
        if (kept[i].isHighSurrogate() && kept[i + 1].isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    }
    FUZZ_CHECK(bounded.characterOffsets().characterCount() == kept.size() - pairs);
    FUZZ_CHECK(bounded.blockStart(0) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const qsizetype bound = 4 + (data[0] | data[1] << 8) % 4096;
    const int width = 1 + (data[2] & 0x3F);
    CutStream cut = cutStream(data + 3, size - 3);
    if ((data[2] & 0x40) != 0)
        cut.stream.prepend("\xec\x95\x88\xeb\x85\x95\r\n"); // 안녕 in UTF-8
    else if ((data[2] & 0x80) != 0)
        cut.stream.prepend("\xbe\xc8\xb3\xe7\r\n"); // 안녕 in code page 949

    WireTextCodec &boundedCodec = sharedCodec(0);
    WireTextCodec &wholeCodec = sharedCodec(1);
    boundedCodec.reset();
    wholeCodec.reset();
    TranscriptText bounded(bound);
    bounded.setWrapWidth(width);
    (void)bounded.characterOffsets(); // kept up to date from here on
    // A bound no input reaches.
    TranscriptText whole(1 << 16);
    for (const QByteArrayView piece : cut.pieces()) {
        appendInOnePass(boundedCodec, piece, bounded);
        appendPlainly(wholeCodec, piece, whole);
        check(bounded, whole, bound);
    }
    const qsizetype firstLine = bounded.text().indexOf(u'\n') + 1;
    if (firstLine > 0) {
        TranscriptText fresh(1 << 16);
        fresh.setWrapWidth(width);
        fresh.append(bounded.text());
        FUZZ_CHECK(rowStarts(bounded, firstLine) == rowStarts(fresh, firstLine));
    }
    return 0;
}
