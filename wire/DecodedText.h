#pragma once

#include <QString>
#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <utility>

/// Where a decoder's decode() writes: the characters exactly as decoded,
/// with no line-break rule, into a text with room for one UTF-16 unit a
/// byte (what no encoding here exceeds). The decoders' walks are written
/// once for this and for the transcript's TextWriter, which offers the same
/// members with the line-break rule applied.
class DecodedText final
{
public:
    explicit DecodedText(qsizetype room)
        : m_text(room, Qt::Uninitialized)
        , m_begin(reinterpret_cast<char16_t *>(m_text.data()))
        , m_end(m_begin)
    {
    }
    Q_DISABLE_COPY_MOVE(DecodedText)

    [[nodiscard]] char16_t *end() { return m_end; }
    void advance(qsizetype count) { m_end += count; }
    void put(char16_t unit) { *m_end++ = unit; }
    /// Writes the run of ASCII bytes that starts at `from`; returns where it
    /// ends (a byte of 0x80 or more, or `end`).
    const uchar *putAscii(const uchar *from, const uchar *end)
    {
        char16_t *to = m_end; // see TextWriter::putAscii
#if defined(__SSE2__)
        // 16 bytes a step, all 16 stored widened and the ASCII ones kept.
        const __m128i zero = _mm_setzero_si128();
        while (end - from >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            const auto wide = static_cast<unsigned>(_mm_movemask_epi8(block));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to) + 1, _mm_unpackhi_epi8(block, zero));
            if (wide != 0) {
                const int ascii = std::countr_zero(wide);
                m_end = to + ascii;
                return from + ascii;
            }
            to += 16;
            from += 16;
        }
#endif
        while (from != end && *from < 0x80)
            *to++ = *from++;
        m_end = to;
        return from;
    }
    /// A piece matters only to the line-break rule.
    void startPiece() {}

    [[nodiscard]] QString take() &&
    {
        m_text.truncate(m_end - m_begin);
        return std::move(m_text);
    }

private:
    QString m_text;
    char16_t *m_begin;
    char16_t *m_end;
};
