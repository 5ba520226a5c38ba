#include "Cp949StreamDecoder.h"

#include "Cp949Table.h"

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
    m_brokenCarryOver = 0;
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = in + bytes.size();
    // Every byte gives at most one UTF-16 unit: ASCII one, a pair one, and
    // so does a held lead byte.
    QString text(bytes.size() + heldByteCount(), Qt::Uninitialized);
    char16_t *const first = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = first;

    if (m_heldLead != NoLead && in != end) {
        const char16_t unit = m_table.pair(m_heldLead, *in);
        if (unit != Cp949Table::NoCharacter) {
            *out++ = unit;
            ++in;
        } else {
            *out++ = Replacement;
            m_brokenCarryOver = 1;
        }
        m_heldLead = NoLead;
    }

    while (in != end) {
        const uchar byte = *in;
        if (byte < 0x80) {
            *out++ = byte;
            ++in;
        } else if (!m_table.isLead(byte)) {
            *out++ = Replacement; // starts no character, whatever follows
            ++in;
        } else if (in + 1 == end) {
            m_heldLead = byte;
            ++in;
        } else if (const char16_t unit = m_table.pair(byte, in[1]); unit != Cp949Table::NoCharacter) {
            *out++ = unit;
            in += 2;
        } else {
            // The lead alone is replaced and the byte after it read afresh,
            // as Python's codec does: it may start a character of its own.
            // The table has each pair on its own, so the way glibc's iconv
            // steps over some rejected pairs (A2 E8) in a longer run has no
            // part in it.
            *out++ = Replacement;
            ++in;
        }
    }
    text.truncate(out - first);
    return text;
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
