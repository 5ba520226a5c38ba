#include "Utf8StreamDecoder.h"

#include "Utf8Sequences.h"

#include <utility>

namespace {

using Utf8Sequences::isContinuation;
using Utf8Sequences::validSecondByte;

// The number of bytes at the end that begin a valid character still missing
// its last bytes. Only those wait: anything else at the end is decoded now,
// as it would be with more bytes behind it.
qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (isContinuation(byte))
            continue;
        const int length = Utf8Sequences::length(byte);
        if (back >= length)
            return 0;
        if (back >= 2 && !validSecondByte(byte, static_cast<unsigned char>(bytes[size - back + 1])))
            return 0;
        return back;
    }
    return 0;
}

} // namespace

QString Utf8StreamDecoder::decode(QByteArray bytes)
{
    m_brokenCarryOver = 0;
    QString broken;
    if (!m_held.isEmpty()) {
        const qsizetype misfit = firstMisfit(bytes);
        if (misfit >= 0) {
            // The held bytes and those of this piece that still fitted them
            // are one broken sequence: decoded on their own, they give what
            // they give at the front of the joined bytes.
            const QByteArray sequence = std::exchange(m_held, {}) + bytes.first(misfit);
            broken = decodeWhole(sequence);
            m_brokenCarryOver = broken.size();
            bytes.remove(0, misfit);
        } else {
            bytes.prepend(std::exchange(m_held, {}));
        }
    }
    const qsizetype tail = incompleteTail(bytes);
    m_held = bytes.last(tail);
    QString text = decodeWhole(QByteArrayView(bytes).first(bytes.size() - tail));
    if (!broken.isEmpty())
        text.prepend(broken); // rare: an arrival of megabytes is not copied for nothing
    return text;
}

// Where the bytes stop being the rest of the held character: the offset of
// the first that does not fit it, or -1 if all do as far as they go.
qsizetype Utf8StreamDecoder::firstMisfit(QByteArrayView bytes) const
{
    const auto lead = static_cast<unsigned char>(m_held.front());
    const qsizetype missing = Utf8Sequences::length(lead) - m_held.size();
    for (qsizetype i = 0; i < missing && i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool fits = m_held.size() + i == 1 ? validSecondByte(lead, byte) : isContinuation(byte);
        if (!fits)
            return i;
    }
    return -1;
}

QString Utf8StreamDecoder::finish()
{
    return decodeWhole(std::exchange(m_held, {}));
}

QString Utf8StreamDecoder::decodeWhole(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    return m_utf8.decode(bytes);
}
