#include "RowWrapper.h"

#include "AsciiOrHangul.h"
#include "HangulSyllables.h"
#include "ShownCharacters.h"

#include <QChar>
#include <QString>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

constexpr char16_t FirstHangulSyllable = HangulSyllables::First;
constexpr char16_t LastHangulSyllable = HangulSyllables::Last;
constexpr char16_t FirstPrintableAscii = AsciiOrHangul::FirstPrintableAscii;
constexpr char16_t LastPrintableAscii = AsciiOrHangul::LastPrintableAscii;

constexpr char16_t Cr = u'\r';

bool isBlank(char16_t u)
{
    return u == u' ' || u == u'\t';
}

// Whether anything but CRs lies in [from, to): a row that would hold only
// those is no row of its own.
bool hasShownText(QStringView text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (text[i] != Cr)
            return true;
    }
    return false;
}

#if defined(__SSE2__)
// All ones in each of the eight lanes that holds printable ASCII. Signed
// compares: everything from 0x8000 up is negative and no ASCII.
__m128i printableAsciiLanes(__m128i units)
{
    return _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(static_cast<short>(FirstPrintableAscii - 1))),
                         _mm_cmplt_epi16(units, _mm_set1_epi16(static_cast<short>(LastPrintableAscii + 1))));
}
#endif

// How many of the eight characters from `chars` on are printable ASCII, the
// others being Hangul syllables; -1 if any is neither.
int countAscii(const QChar *chars)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars));
    const __m128i isAscii = printableAsciiLanes(units);
    // The syllables are compared with the sign bit flipped.
    const __m128i flipped = _mm_xor_si128(units, _mm_set1_epi16(static_cast<short>(0x8000)));
    const __m128i isHangul = _mm_and_si128(
        _mm_cmpgt_epi16(flipped, _mm_set1_epi16(static_cast<short>((FirstHangulSyllable ^ 0x8000) - 1))),
        _mm_cmplt_epi16(flipped, _mm_set1_epi16(static_cast<short>((LastHangulSyllable ^ 0x8000) + 1))));
    if (_mm_movemask_epi8(_mm_or_si128(isAscii, isHangul)) != 0xffff)
        return -1;
    // One per ASCII lane, summed by the sum of absolute differences from zero.
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(isAscii, _mm_set1_epi16(1)), _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
#else
    int ascii = 0;
    for (int i = 0; i < 8; ++i) {
        const char16_t u = chars[i].unicode();
        if (!AsciiOrHangul::contains(u))
            return -1;
        if (AsciiOrHangul::isPrintableAscii(u))
            ++ascii;
    }
    return ascii;
#endif
}

// Whether all of [chars, chars + count) are printable ASCII.
bool allPrintableAscii(const QChar *chars, qsizetype count)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Every lane compared and the results gathered, with one test at the end:
    // no branch per eight characters.
    __m128i all = _mm_set1_epi16(-1);
    for (; i + 8 <= count; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
        all = _mm_and_si128(all, printableAsciiLanes(units));
    }
    if (_mm_movemask_epi8(all) != 0xffff)
        return false;
#endif
    for (; i < count; ++i) {
        if (!AsciiOrHangul::isPrintableAscii(chars[i].unicode()))
            return false;
    }
    return true;
}

// Whether the eight characters from `chars` on are all ASCII and none a
// blank: no row may end behind or between any of them.
bool plainAsciiWithoutBlank(const QChar *chars)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars));
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xff80))), _mm_setzero_si128());
    const __m128i blank = _mm_cmpeq_epi16(units, _mm_set1_epi16(u' '));
    return _mm_movemask_epi8(_mm_andnot_si128(blank, ascii)) == 0xffff;
#else
    for (int i = 0; i < 8; ++i) {
        const char16_t u = chars[i].unicode();
        if (u >= 0x80 || u == u' ')
            return false;
    }
    return true;
#endif
}

} // namespace

RowWrapper::RowWrapper()
    : m_advances(0x10000)
    , m_quickAdvances(0x10000)
{
    setWidth(DefaultColumns);
}

void RowWrapper::setWidth(int width, Advance advance, int tabStop)
{
    m_width = std::max(1, width);
    m_tabStop = std::max(1, tabStop);
    m_advance = std::move(advance);
    // Every byte 0xff: -1 in the one table, Unknown in the other.
    static_assert(Unknown == 0xFFFF);
    std::memset(m_advances.data(), 0xff, m_advances.size() * sizeof(int));
    std::memset(m_quickAdvances.data(), 0xff, m_quickAdvances.size() * sizeof(quint16));
    m_otherAdvances.clear();
    // Fixed-pitch fonts give every printable ASCII character one advance,
    // and every Hangul syllable one other; the quick scan counts on that
    // where it holds. Syllables are sampled across their whole block, as
    // measuring all 11,172 would load as many glyphs.
    m_asciiAdvance = measure(FirstPrintableAscii).advance;
    for (char32_t c = FirstPrintableAscii + 1; c <= LastPrintableAscii; ++c) {
        if (measure(c).advance != m_asciiAdvance)
            m_asciiAdvance = 0;
    }
    m_hangulAdvance = measure(FirstHangulSyllable).advance;
    constexpr int Samples = 32;
    for (int i = 1; i <= Samples; ++i) {
        const auto c = static_cast<char32_t>(FirstHangulSyllable
                                             + (LastHangulSyllable - FirstHangulSyllable) * i / Samples);
        if (measure(c).advance != m_hangulAdvance)
            m_hangulAdvance = 0;
    }
}

RowWrapper::Measured RowWrapper::measure(char32_t c) const
{
    int *known = nullptr;
    if (c < 0x10000) {
        known = &m_advances[c];
    } else {
        const auto [it, inserted] = m_otherAdvances.try_emplace(c, -1);
        known = &it->second;
    }
    if (*known < 0) {
        int advance = 0;
        if (!ShownCharacters::takesNoRoom(c)) {
            const char32_t shown = ShownCharacters::shownAs(c);
            const QString one = QString::fromUcs4(&shown, 1);
            advance = std::max(0, m_advance ? m_advance(one) : ShownCharacters::cells(shown));
        }
        *known = advance << 1 | (ShownCharacters::isWide(c) ? 1 : 0);
        if (c < 0x10000 && c != u'\t' && !QChar::isSurrogate(c) && advance < Unknown)
            m_quickAdvances[c] = static_cast<quint16>(advance);
    }
    return Measured{*known >> 1, (*known & 1) != 0};
}

// A row ends at the last place where a row may start: behind a blank, or
// between two wide characters (Hangul and CJK break between syllables),
// whatever takes no room between them staying with the first. A word longer
// than a row moves down and is cut. Every decision needs only the characters
// up to the first that does not fit, so rows do not depend on how the text
// arrived.
void RowWrapper::wrapLine(QStringView text, qsizetype start, qsizetype lineEnd, bool closed, qsizetype bias,
                          std::vector<qsizetype> &starts) const
{
    qsizetype rowStart = start;
    for (;;) {
        RowScan scan = scanRowQuickly(text, rowStart, lineEnd);
        if (scan.scan == Scan::Unsure)
            scan = scanRow(text, rowStart, lineEnd, closed);
        if (scan.scan != Scan::Overflows)
            return; // the rest of the line fits in this row
        const qsizetype next = breakAt(text, rowStart, scan, lineEnd);
        if (next < 0)
            return;
        starts.push_back(bias + next);
        rowStart = next;
    }
}

// The common case at the speed of a table look-up per character: every
// character of the row already measured, and none a tab or a surrogate.
// Finds the first character that does not fit, then the last place before it
// where the row may end; Unsure where the full scan must decide.
RowWrapper::RowScan RowWrapper::scanRowQuickly(QStringView text, qsizetype rowStart, qsizetype lineEnd) const
{
    const QChar *const chars = text.data();
    const quint16 *const advances = m_quickAdvances.data();
    const qsizetype stop = std::min(lineEnd, rowStart + MaxRowLength);
    const qint64 width = m_width;
    // Where a font does not give them one advance each, the look-up decides.
    const bool uniform = m_asciiAdvance > 0 && m_hangulAdvance > 0;
    const int asciiAdvance = m_asciiAdvance;
    const int hangulAdvance = m_hangulAdvance;
    qint64 x = 0;
    qsizetype q = rowStart;
    // A row of plain ASCII in a fixed-pitch font holds as many characters as
    // the width over their advance: checked, not added up.
    if (uniform) {
        const qsizetype fit = std::min<qsizetype>(width / asciiAdvance, stop - rowStart);
        if (fit > 0 && allPrintableAscii(chars + rowStart, fit)) {
            x = fit * asciiAdvance;
            q = rowStart + fit;
        }
    }
    // Eight at a time while they fit, without a branch for each; printable
    // ASCII and Hangul syllables of a fixed-pitch font without a look-up.
    constexpr int Block = 8;
    while (q + Block <= stop) {
        int sum = 0;
        const int ascii = uniform ? countAscii(chars + q) : -1;
        if (ascii >= 0) {
            sum = ascii * (asciiAdvance - hangulAdvance) + Block * hangulAdvance;
        } else {
            bool unknown = false;
            for (int i = 0; i < Block; ++i) {
                const quint16 w = advances[chars[q + i].unicode()];
                sum += w;
                unknown |= w == Unknown;
            }
            if (unknown)
                break;
        }
        if (x + sum > width)
            break;
        x += sum;
        q += Block;
    }
    for (; q < stop; ++q) {
        const quint16 w = advances[chars[q].unicode()];
        if (w == Unknown)
            return {Scan::Unsure};
        if (w > 0 && x + w > width && q > rowStart)
            break;
        x += w;
    }
    if (q == lineEnd)
        return {Scan::Fits};
    if (q == stop)
        return {Scan::Unsure}; // a row of MaxRowLength: rare, left to the full scan
    RowScan scan{Scan::Overflows, q};
    for (qsizetype b = q; b > rowStart; --b) {
        // A word longer than the row (a link, a pasted blob) has no place to
        // end in it: passed over eight characters at a time, or each row of
        // such a line would cost a look at every character again.
        while (b - Block >= rowStart && !ShownCharacters::isWide(chars[b].unicode())
               && plainAsciiWithoutBlank(chars + b - Block))
            b -= Block;
        if (b == rowStart)
            break;
        if (chars[b - 1] == u' ') {
            scan.lastBreak = b;
            break;
        }
        if (!ShownCharacters::isWide(chars[b].unicode()))
            continue;
        // The character before that takes room, past marks and CRs.
        qsizetype before = b - 1;
        while (before > rowStart && advances[chars[before].unicode()] == 0)
            --before;
        if (advances[chars[before].unicode()] > 0 && ShownCharacters::isWide(chars[before].unicode())) {
            scan.lastBreak = b;
            break;
        }
    }
    return scan;
}

// Character by character, measuring what is new, with tabs to their stops and
// surrogate pairs as one character.
RowWrapper::RowScan RowWrapper::scanRow(QStringView text, qsizetype rowStart, qsizetype lineEnd, bool closed) const
{
    const QChar *const chars = text.data();
    qsizetype q = rowStart;
    qsizetype lastBreak = -1;
    int x = 0;
    bool previousWide = false;
    while (q < lineEnd) {
        const char16_t u = chars[q].unicode();
        char32_t c = u;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(u)) {
            if (q + 1 == lineEnd && !closed)
                return {Scan::Fits}; // its other half may come next
            if (q + 1 < lineEnd && QChar::isLowSurrogate(chars[q + 1].unicode())) {
                c = QChar::surrogateToUcs4(u, chars[q + 1].unicode());
                units = 2;
            }
        }
        const Measured measured = u == u'\t' ? Measured{m_tabStop - x % m_tabStop, false} : measure(c);
        if (measured.wide && previousWide)
            lastBreak = q;
        if (q > rowStart
            && ((measured.advance > 0 && x + measured.advance > m_width) || q - rowStart >= MaxRowLength))
            return {Scan::Overflows, q, lastBreak};
        x += measured.advance;
        q += units;
        if (isBlank(u))
            lastBreak = q;
        if (measured.advance > 0)
            previousWide = measured.wide; // marks and CRs between two wide characters leave the break
    }
    return {Scan::Fits};
}

// Where the row that starts at rowStart ends, the character at
// scan.overflow being the first that does not fit (or the first past
// MaxRowLength); -1 when the rest of the line stays in the row, or, for a
// line still open, when nothing shown follows yet.
qsizetype RowWrapper::breakAt(QStringView text, qsizetype rowStart, const RowScan &scan, qsizetype lineEnd)
{
    // A word longer than a row is cut, and so is a run of characters that
    // take no room once the row holds MaxRowLength of them.
    qsizetype next = scan.overflow;
    if (scan.overflow - rowStart < MaxRowLength) {
        if (isBlank(text[scan.overflow].unicode()))
            next = scan.overflow + 1; // a blank at the edge hangs there, as in any text box
        else if (scan.lastBreak > rowStart)
            next = scan.lastBreak;
    }
    if (!hasShownText(text, next, lineEnd))
        return -1; // only a line end (or nothing yet) would follow
    return next;
}
