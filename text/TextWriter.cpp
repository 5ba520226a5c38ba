#include "TextWriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uchar Lf = '\n';

#if defined(__SSE2__)
// The first `count` of the 16 ASCII bytes in `block`, all 16 stored widened
// at once; the line feeds among them are only noted, unless one lacks its
// CR: then the block goes byte by byte.
bool putAsciiBlock(__m128i block, int count, TextWriter &out)
{
    const __m128i zero = _mm_setzero_si128();
    auto *to = reinterpret_cast<__m128i *>(out.end());
    _mm_storeu_si128(to, _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(block, zero));
    const unsigned kept = count == 16 ? 0xFFFFu : (1u << count) - 1;
    unsigned lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(Lf)))) & kept;
    if (lineFeeds != 0) {
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
        const unsigned crBefore = (crs << 1) | (out.endsInCr() ? 1u : 0u);
        if ((lineFeeds & ~crBefore) != 0)
            return false;
        for (; lineFeeds != 0; lineFeeds &= lineFeeds - 1)
            out.noteLineFeedAt(__builtin_ctz(lineFeeds));
    }
    out.advance(count);
    return true;
}
#endif

} // namespace

const uchar *TextWriter::putAscii(const uchar *from, const uchar *end)
{
#if defined(__SSE2__)
    while (end - from >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const auto wide = static_cast<unsigned>(_mm_movemask_epi8(block));
        const int ascii = wide == 0 ? 16 : __builtin_ctz(wide);
        if (ascii == 0)
            return from;
        if (!putAsciiBlock(block, ascii, *this))
            putAsciiBytes(from, from + ascii); // a LF without its CR
        from += ascii;
        if (ascii < 16)
            return from;
    }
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
