#include "Utf8StreamDecoder.h"

#include "DecodedText.h"
#include "TextWriter.h"
#include "Utf8Sequences.h"

#include <utility>

namespace {

constexpr char16_t Replacement = 0xFFFD;

// One character of two to four bytes at `p`, if the bytes up to `end` make
// a valid one: written, and the bytes it took returned; 0 if they do not.
template <typename Sink>
int putSequence(const unsigned char *p, const unsigned char *end, Sink &out)
{
    const unsigned char lead = p[0];
    const int length = Utf8Sequences::length(lead);
    if (length < 2 || end - p < length || !Utf8Sequences::validSecondByte(lead, p[1]))
        return 0;
    for (int i = 2; i < length; ++i) {
        if (!Utf8Sequences::isContinuation(p[i]))
            return 0;
    }
    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        code = (code << 6) | (p[i] & 0x3Fu);
    if (code < 0x10000) {
        out.put(static_cast<char16_t>(code));
    } else {
        out.put(static_cast<char16_t>(0xD7C0 + (code >> 10)));
        out.put(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
    }
    return length;
}

// The walk over bytes that hold no incomplete character at their end:
// ASCII in runs, and between the runs what is not ASCII (an ASCII byte
// alone among it taken in the same loop). A byte that starts no valid
// character is one U+FFFD, and the walk goes on with the byte after it:
// that is what Qt's decoder makes of it, so a broken stretch reads as Qt
// reads it without a call into Qt.
template <typename Sink>
void decodeWhole(QByteArrayView bytes, Sink &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = p + bytes.size();
    while (p != end) {
        p = out.putAscii(p, end);
        // Most of what is not ASCII in chat is three bytes, Hangul among
        // it, with single spaces and signs between words: a run of those
        // goes through a pointer of its own, which the compiler keeps in a
        // register (a store through the writer's own could alias the bytes).
        char16_t *to = out.end();
        while (end - p >= 3) {
            const unsigned lead = p[0];
            if ((lead & 0xF0) == 0xE0) {
                const unsigned second = p[1];
                const unsigned third = p[2];
                if (((second & 0xC0) != 0x80) | ((third & 0xC0) != 0x80))
                    break;
                const auto unit =
                    static_cast<char16_t>(((lead & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu));
                // Overlong forms and surrogates are not characters.
                if (unit < 0x800 || (unit & 0xF800) == 0xD800)
                    break;
                *to++ = unit;
                p += 3;
            } else if (TextWriter::isLoneAscii(p, end)) {
                *to++ = static_cast<char16_t>(lead);
                ++p;
            } else {
                break;
            }
        }
        out.advance(to - out.end());
        while (p != end && (*p >= 0x80 || TextWriter::isLoneAscii(p, end))) {
            if (*p < 0x80) {
                out.put(*p);
                ++p;
            } else if (const int taken = putSequence(p, end, out); taken > 0) {
                p += taken;
            } else {
                out.put(Replacement);
                ++p;
            }
            // Back to the run above as soon as it can go on.
            if (end - p >= 3 && (*p & 0xF0) == 0xE0)
                break;
        }
    }
}

} // namespace

QString Utf8StreamDecoder::decode(QByteArray bytes)
{
    // One unit a byte at the most, held bytes included.
    DecodedText out(bytes.size() + m_held.size());
    decodeInto(bytes, out);
    return std::move(out).take();
}

void Utf8StreamDecoder::decodeInto(QByteArrayView bytes, TextWriter &out)
{
    decodeInto<TextWriter>(bytes, out);
}

template <typename Sink>
void Utf8StreamDecoder::decodeInto(QByteArrayView bytes, Sink &out)
{
    m_brokenCarryOver = 0;
    if (!m_held.isEmpty()) {
        const qsizetype misfit = firstMisfit(bytes);
        if (misfit >= 0) {
            // The held bytes and those of this piece that still fitted them
            // are one broken sequence: decoded on their own, they give what
            // they give at the front of the joined bytes.
            const QByteArray sequence = std::exchange(m_held, {}) + bytes.first(misfit);
            const char16_t *before = out.end();
            decodeWhole(sequence, out);
            m_brokenCarryOver = out.end() - before;
            out.startPiece();
            bytes = bytes.sliced(misfit);
        } else {
            const qsizetype missing =
                Utf8Sequences::length(static_cast<unsigned char>(m_held.front())) - m_held.size();
            if (bytes.size() < missing) {
                m_held.append(bytes);
                return;
            }
            m_held.append(bytes.first(missing));
            decodeWhole(std::exchange(m_held, {}), out);
            bytes = bytes.sliced(missing);
        }
    }
    const qsizetype tail = Utf8Sequences::incompleteTail(bytes);
    m_held = bytes.last(tail).toByteArray();
    decodeWhole(bytes.first(bytes.size() - tail), out);
}

// Where the bytes stop being the rest of the held character: the offset of
// the first that does not fit it, or -1 if all do as far as they go.
qsizetype Utf8StreamDecoder::firstMisfit(QByteArrayView bytes) const
{
    const auto lead = static_cast<unsigned char>(m_held.front());
    const qsizetype missing = Utf8Sequences::length(lead) - m_held.size();
    for (qsizetype i = 0; i < missing && i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool fits = m_held.size() + i == 1 ? Utf8Sequences::validSecondByte(lead, byte)
                                                 : Utf8Sequences::isContinuation(byte);
        if (!fits)
            return i;
    }
    return -1;
}

QString Utf8StreamDecoder::finish()
{
    DecodedText out(m_held.size());
    decodeWhole(std::exchange(m_held, {}), out);
    return std::move(out).take();
}
