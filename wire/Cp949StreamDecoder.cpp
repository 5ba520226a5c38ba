#include "Cp949StreamDecoder.h"

#include "Cp949Table.h"
#include "DecodedText.h"
#include "TextWriter.h"

#include <utility>

namespace {

constexpr char16_t Replacement = QChar::ReplacementCharacter;

} // namespace

Cp949StreamDecoder::Cp949StreamDecoder()
    : m_table(Cp949Table::instance())
{
}

bool Cp949StreamDecoder::isValid() const
{
    return m_table.isValid();
}

QString Cp949StreamDecoder::decode(QByteArrayView bytes)
{
    // Every byte gives at most one UTF-16 unit: ASCII one, a pair one, and
    // so does a held lead byte.
    DecodedText out(bytes.size() + heldByteCount());
    decodeInto(bytes, out);
    return std::move(out).take();
}

void Cp949StreamDecoder::decodeInto(QByteArrayView bytes, TextWriter &out)
{
    decodeInto<TextWriter>(bytes, out);
}

template <typename Sink>
void Cp949StreamDecoder::decodeInto(QByteArrayView bytes, Sink &out)
{
    m_brokenCarryOver = 0;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();

    if (m_heldLead != NoLead && p != end) {
        const char16_t unit = m_table.pair(m_heldLead, *p);
        m_heldLead = NoLead;
        if (unit != Cp949Table::NoCharacter) {
            out.put(unit);
            ++p;
        } else {
            // The byte after it is read afresh, below.
            out.put(Replacement);
            m_brokenCarryOver = 1;
            out.startPiece();
        }
    }

    while (p != end) {
        p = out.putAscii(p, end);
        // A run of pairs, with single spaces and signs between words, goes
        // through a pointer of its own, which the compiler keeps in a
        // register (a store through the writer's own could alias the bytes).
        // A byte that is no lead has no pairs in the table either.
        char16_t *to = out.end();
        while (end - p >= 2) {
            if (*p >= 0x80) {
                const char16_t unit = m_table.pair(p[0], p[1]);
                if (unit == Cp949Table::NoCharacter)
                    break;
                *to++ = unit;
                p += 2;
            } else if (TextWriter::isLoneAscii(p, end)) {
                *to++ = *p++;
            } else {
                break;
            }
        }
        out.advance(to - out.end());
        if (p != end && (*p >= 0x80 || TextWriter::isLoneAscii(p, end))) {
            const uchar byte = *p;
            if (byte < 0x80) {
                out.put(byte);
                ++p;
            } else if (!m_table.isLead(byte)) {
                out.put(Replacement); // starts no character, whatever follows
                ++p;
            } else if (p + 1 == end) {
                m_heldLead = byte;
                ++p;
            } else if (const char16_t unit = m_table.pair(byte, p[1]); unit != Cp949Table::NoCharacter) {
                out.put(unit);
                p += 2;
            } else {
                // The lead alone is replaced and the byte after it read
                // afresh, as Python's codec does: it may start a character
                // of its own. The table has each pair on its own, so the way
                // glibc's iconv steps over some rejected pairs (A2 E8) in a
                // longer run has no part in it.
                out.put(Replacement);
                ++p;
            }
        }
    }
}

QString Cp949StreamDecoder::finish()
{
    if (!holdsPartialCharacter())
        return {};
    m_heldLead = NoLead;
    return QString(QChar::ReplacementCharacter);
}

void Cp949StreamDecoder::reset()
{
    m_heldLead = NoLead;
    m_brokenCarryOver = 0;
}
