#include "Utf8StreamDecoder.h"

#include "Utf8Sequences.h"

#include <utility>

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
    const qsizetype tail = Utf8Sequences::incompleteTail(bytes);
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
        const bool fits = m_held.size() + i == 1 ? Utf8Sequences::validSecondByte(lead, byte) : Utf8Sequences::isContinuation(byte);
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
