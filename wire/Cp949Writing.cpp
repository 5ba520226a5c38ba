#include "Cp949Writing.h"

#include "Cp949StreamDecoder.h"
#include "Cp949Table.h"
#include "TextWriter.h"

#include <QString>

namespace {

// Text the decoder gave, its first `carried` characters (if any) a piece of their own.
void putDecoded(const QString &text, qsizetype carried, TextWriter &out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (carried > 0 && i == carried)
            out.startPiece();
        if (text[i] == u'\n')
            out.putLineFeed();
        else
            out.put(text[i].unicode());
    }
    if (carried > 0 && carried == text.size())
        out.startPiece();
}

} // namespace

qsizetype decodeCp949Into(Cp949StreamDecoder &decoder, QByteArrayView bytes, TextWriter &out)
{
    qsizetype carried = 0;
    // A lead byte held from before: the decoder pairs it, or not, with the
    // first byte, which may leave a lead held again for the next.
    for (bool first = true; decoder.holdsPartialCharacter() && !bytes.isEmpty(); first = false) {
        const QString text = decoder.decode(bytes.first(1));
        if (first)
            carried = decoder.brokenCarryOver();
        putDecoded(text, first ? carried : 0, out);
        bytes = bytes.sliced(1);
    }
    const Cp949Table &table = Cp949Table::instance();
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p != end) {
        p = out.putAscii(p, end);
        while (p != end && (*p >= 0x80 || TextWriter::isLoneAscii(p, end))) {
            if (*p < 0x80) {
                out.put(*p);
                ++p;
            } else if (!table.isLead(*p)) {
                out.put(QChar::ReplacementCharacter); // starts no character
                ++p;
            } else if (p + 1 == end) {
                (void)decoder.decode(QByteArrayView(p, 1)); // held for the next piece
                ++p;
            } else if (const char16_t unit = table.pair(p[0], p[1]); unit != Cp949Table::NoCharacter) {
                out.put(unit);
                p += 2;
            } else {
                out.put(QChar::ReplacementCharacter); // the byte after it is read afresh
                ++p;
            }
        }
    }
    return carried;
}
