#include "TextWriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>

namespace {

constexpr uchar Lf = '\n';

} // namespace

// The blocks go through a pointer of the function's own, kept in a register:
// SSE2 loads and stores may alias anything, so the writer's own would be
// stored and loaded again around each of them.
const uchar *TextWriter::putAscii(const uchar *from, const uchar *end)
{
#if defined(__SSE2__)
    char16_t *to = m_end;
    const __m128i zero = _mm_setzero_si128();
    while (end - from >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const auto wide = static_cast<unsigned>(_mm_movemask_epi8(block));
        const int ascii = wide == 0 ? 16 : std::countr_zero(wide);
        if (ascii == 0)
            break;
        // All 16 stored widened at once; only the first `ascii` are kept.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to) + 1, _mm_unpackhi_epi8(block, zero));
        const unsigned kept = ascii == 16 ? 0xFFFFu : (1u << ascii) - 1;
        unsigned lineFeeds =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(Lf)))) & kept;
        if (lineFeeds != 0) {
            // The line feeds are only noted, unless one lacks its CR: then
            // the block goes byte by byte.
            const auto crs =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
            const bool crInFront = to != m_pieceStart && to[-1] == u'\r';
            if ((lineFeeds & ~((crs << 1) | (crInFront ? 1u : 0u))) != 0) {
                m_end = to;
                putAsciiBytes(from, from + ascii);
                to = m_end;
                from += ascii;
                if (ascii < 16)
                    break;
                continue;
            }
            for (; lineFeeds != 0; lineFeeds &= lineFeeds - 1)
                m_lineFeeds.push_back(to - m_begin + std::countr_zero(lineFeeds));
        }
        to += ascii;
        from += ascii;
        if (ascii < 16)
            break;
    }
    m_end = to;
    if (end - from >= 16 || (from != end && *from >= 0x80))
        return from;
#endif
    const uchar *run = from;
    while (run != end && *run < 0x80)
        ++run;
    putAsciiBytes(from, run);
    return run;
}

void TextWriter::putAsciiBytes(const uchar *from, const uchar *to)
{
    for (; from != to; ++from) {
        if (*from == Lf)
            putLineFeed();
        else
            put(*from);
    }
}
