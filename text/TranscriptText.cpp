#include "TranscriptText.h"

#include "HangulSyllables.h"
#include "ShownCharacters.h"

#include <QChar>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t Lf = u'\n';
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

constexpr char16_t FirstSyllable = HangulSyllables::First;
constexpr char16_t LastSyllable = HangulSyllables::Last;

// How many of the eight characters from `chars` on are printable ASCII, the
// others being Hangul syllables; -1 if any is neither.
int countAscii(const QChar *chars)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars));
    // Signed compares: everything from 0x8000 up is negative and no ASCII; the
    // syllables are compared with the sign bit flipped.
    const __m128i isAscii = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x1f)),
                                          _mm_cmplt_epi16(units, _mm_set1_epi16(0x7f)));
    const __m128i flipped = _mm_xor_si128(units, _mm_set1_epi16(static_cast<short>(0x8000)));
    const __m128i isHangul =
        _mm_and_si128(_mm_cmpgt_epi16(flipped, _mm_set1_epi16(static_cast<short>((FirstSyllable ^ 0x8000) - 1))),
                      _mm_cmplt_epi16(flipped, _mm_set1_epi16(static_cast<short>((LastSyllable ^ 0x8000) + 1))));
    if (_mm_movemask_epi8(_mm_or_si128(isAscii, isHangul)) != 0xffff)
        return -1;
    // One per ASCII lane, summed by the sum of absolute differences from zero.
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(isAscii, _mm_set1_epi16(1)), _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
#else
    int ascii = 0;
    for (int i = 0; i < 8; ++i) {
        const char16_t u = chars[i].unicode();
        if (u >= 0x20 && u < 0x7f)
            ++ascii;
        else if (u < FirstSyllable || u > LastSyllable)
            return -1;
    }
    return ascii;
#endif
}

enum class WordClass { Word, Blank, Sign, LineBreak };

WordClass classOf(QChar c)
{
    if (c == Lf || c == Cr)
        return WordClass::LineBreak;
    if (c.isSpace())
        return WordClass::Blank;
    if (c.isLetterOrNumber() || c.isMark() || c == u'_' || c.isSurrogate())
        return WordClass::Word;
    return WordClass::Sign;
}

} // namespace

TranscriptText::TranscriptText(qsizetype maxLength, QObject *parent)
    : QObject(parent)
    , m_maxLength(std::max<qsizetype>(maxLength, 4))
    , m_blocks{0}
    , m_advances(0x10000)
    , m_quickAdvances(0x10000)
{
    setWrapWidth(DefaultColumns);
}

TranscriptText::~TranscriptText() = default;

void TranscriptText::setText(QStringView text)
{
    const QString previous = m_text;
    replaceWith(text);
    Q_EMIT replaced(previous);
}

void TranscriptText::append(QStringView text)
{
    if (text.isEmpty())
        return;
    if (text.size() > m_maxLength) {
        // Nothing older can stay, and most of this goes too.
        setText(text);
        return;
    }
    const qsizetype from = blockStart(blockCount() - 1);
    m_text.append(text);
    indexFrom(from);
    trimToBound();
    Q_EMIT appended(m_text.size() - text.size(), text.size());
}

// Starts over with what the bound lets stay of text, copying and indexing only that.
void TranscriptText::replaceWith(QStringView text)
{
    qsizetype cut = 0;
    if (text.size() > m_maxLength) {
        const qsizetype needed = text.size() - trimmedLength();
        // The first line start that keeps no more than is kept after a trim;
        // the empty line after a final LF does not count, or nothing would be left.
        const qsizetype lf = text.indexOf(Lf, needed - 1);
        if (lf >= 0 && lf + 1 < text.size())
            cut = lf + 1;
        else if (text[needed].isLowSurrogate() && text[needed - 1].isHighSurrogate())
            cut = needed + 1; // no LF lies after the cut, so it is not between CR and LF
        else
            cut = needed;
    }
    // A fresh copy: sharing a caller's buffer would make the next append copy it all.
    m_text = text.sliced(cut).toString();
    m_origin = 0;
    m_blocks.assign(1, 0);
    m_lastLineStart = 0;
    indexFrom(0);
}

void TranscriptText::setWrapWidth(int width, Advance advance, int tabStop)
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
    bool wide = false;
    m_asciiAdvance = advanceOf(u' ', wide);
    for (char32_t c = u'!'; c < 0x7f; ++c) {
        if (advanceOf(c, wide) != m_asciiAdvance)
            m_asciiAdvance = 0;
    }
    m_hangulAdvance = advanceOf(FirstSyllable, wide);
    constexpr int Samples = 32;
    for (int i = 1; i <= Samples; ++i) {
        const auto c = static_cast<char32_t>(FirstSyllable + (LastSyllable - FirstSyllable) * i / Samples);
        if (advanceOf(c, wide) != m_hangulAdvance)
            m_hangulAdvance = 0;
    }
    reindex();
}

void TranscriptText::reindex()
{
    m_blocks.assign(1, m_origin);
    m_lastLineStart = 0;
    indexFrom(0);
    Q_EMIT rowsChanged();
}

qsizetype TranscriptText::blockEnd(qsizetype block) const
{
    return block + 1 < blockCount() ? blockStart(block + 1) : m_text.size();
}

qsizetype TranscriptText::blockOf(qsizetype position) const
{
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), position + m_origin);
    return std::max<qsizetype>(0, it - m_blocks.begin() - 1);
}

std::vector<TranscriptText::Row> TranscriptText::rowsOf(qsizetype block) const
{
    const qsizetype start = blockStart(block);
    const qsizetype end = blockEnd(block);
    const bool closed = end > start && m_text[end - 1] == Lf;
    std::vector<qsizetype> starts{m_origin + start};
    wrapLine(start, closed ? end - 1 : end, closed, starts);
    std::vector<Row> rows;
    rows.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        rows.push_back(Row{starts[i] - m_origin, i + 1 < starts.size() ? starts[i + 1] - m_origin : end});
    return rows;
}

std::vector<TranscriptText::Row> TranscriptText::rows() const
{
    std::vector<Row> all;
    for (qsizetype block = 0; block < blockCount(); ++block) {
        const std::vector<Row> some = rowsOf(block);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

// --- Index --------------------------------------------------------------------

// From a block start on: every line longer than LongLine is cut into rows; the
// last block stays open, to be indexed again with what comes next.
void TranscriptText::indexFrom(qsizetype from)
{
    const QStringView text(m_text);
    qsizetype pos = from;
    for (;;) {
        const qsizetype lf = text.indexOf(Lf, pos);
        const qsizetype lineEnd = lf < 0 ? text.size() : lf;
        if (lineEnd - m_lastLineStart > LongLine)
            wrapLine(pos, lineEnd, lf >= 0, m_blocks);
        if (lf < 0)
            return;
        m_blocks.push_back(m_origin + lf + 1);
        pos = lf + 1;
        m_lastLineStart = pos;
    }
}

int TranscriptText::advanceOf(char32_t c, bool &wide) const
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
    wide = (*known & 1) != 0;
    return *known >> 1;
}

// Greedy word wrapping of the line [start, lineEnd) from a row start on: a row
// takes characters until the next one would not fit, and then ends at the last
// place where a row may start: behind a blank, or between two wide characters
// (Hangul and CJK break between syllables), whatever takes no room between
// them staying with the first. A word longer than a row moves down and is cut.
// Every decision needs only the characters up to the first that does not fit,
// so rows do not depend on how the text arrived. closed: the line ends at an
// LF at lineEnd; else more of it may still come.
void TranscriptText::wrapLine(qsizetype start, qsizetype lineEnd, bool closed, std::vector<qsizetype> &starts) const
{
    qsizetype rowStart = start;
    for (;;) {
        qsizetype overflow = -1;
        qsizetype lastBreak = -1;
        Scan scan = scanRowQuickly(rowStart, lineEnd, overflow, lastBreak);
        if (scan == Scan::Unsure)
            scan = scanRow(rowStart, lineEnd, closed, overflow, lastBreak);
        if (scan != Scan::Overflows)
            return; // the rest of the line fits in this row
        const qsizetype next = breakAt(rowStart, overflow, lastBreak, lineEnd);
        if (next < 0)
            return;
        starts.push_back(m_origin + next);
        rowStart = next;
    }
}

// The common case at the speed of a table look-up per character: every
// character of the row already measured, and none a tab or a surrogate.
// Finds the first character that does not fit, then the last place before it
// where the row may end; Unsure where the full scan must decide.
TranscriptText::Scan TranscriptText::scanRowQuickly(qsizetype rowStart, qsizetype lineEnd,
                                                    qsizetype &overflow, qsizetype &lastBreak) const
{
    const QChar *const chars = m_text.constData();
    const quint16 *const advances = m_quickAdvances.data();
    const qsizetype stop = std::min(lineEnd, rowStart + MaxRowLength);
    const qint64 width = m_width;
    // Where a font does not give them one advance each, the look-up decides.
    const bool uniform = m_asciiAdvance > 0 && m_hangulAdvance > 0;
    const int asciiAdvance = m_asciiAdvance;
    const int hangulAdvance = m_hangulAdvance;
    qint64 x = 0;
    qsizetype q = rowStart;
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
            return Scan::Unsure;
        if (w > 0 && x + w > width && q > rowStart)
            break;
        x += w;
    }
    if (q == lineEnd)
        return Scan::Fits;
    if (q == stop)
        return Scan::Unsure; // a row of MaxRowLength: rare, left to the full scan
    overflow = q;
    for (qsizetype b = q; b > rowStart; --b) {
        if (chars[b - 1] == u' ') {
            lastBreak = b;
            break;
        }
        if (!ShownCharacters::isWide(chars[b].unicode()))
            continue;
        // The character before that takes room, past marks and CRs.
        qsizetype before = b - 1;
        while (before > rowStart && advances[chars[before].unicode()] == 0)
            --before;
        if (advances[chars[before].unicode()] > 0 && ShownCharacters::isWide(chars[before].unicode())) {
            lastBreak = b;
            break;
        }
    }
    return Scan::Overflows;
}

// Character by character, measuring what is new, with tabs to their stops and
// surrogate pairs as one character.
TranscriptText::Scan TranscriptText::scanRow(qsizetype rowStart, qsizetype lineEnd, bool closed,
                                             qsizetype &overflow, qsizetype &lastBreak) const
{
    const QChar *const chars = m_text.constData();
    qsizetype q = rowStart;
    int x = 0;
    bool previousWide = false;
    while (q < lineEnd) {
        const char16_t u = chars[q].unicode();
        char32_t c = u;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(u)) {
            if (q + 1 == lineEnd && !closed)
                return Scan::Fits; // its other half may come next
            if (q + 1 < lineEnd && QChar::isLowSurrogate(chars[q + 1].unicode())) {
                c = QChar::surrogateToUcs4(u, chars[q + 1].unicode());
                units = 2;
            }
        }
        bool wide = false;
        const int w = u == u'\t' ? m_tabStop - x % m_tabStop : advanceOf(c, wide);
        if (wide && previousWide)
            lastBreak = q;
        if (q > rowStart && ((w > 0 && x + w > m_width) || q - rowStart >= MaxRowLength)) {
            overflow = q;
            return Scan::Overflows;
        }
        x += w;
        q += units;
        if (isBlank(u))
            lastBreak = q;
        if (w > 0)
            previousWide = wide; // marks and CRs between two wide characters leave the break
    }
    return Scan::Fits;
}

// Where the row that starts at rowStart ends, the character at `overflow`
// being the first that does not fit (or the first past MaxRowLength); -1 when
// the rest of the line stays in the row, or, for a line still open, when
// nothing shown follows yet.
qsizetype TranscriptText::breakAt(qsizetype rowStart, qsizetype overflow, qsizetype lastBreak,
                                  qsizetype lineEnd) const
{
    // A word longer than a row is cut, and so is a run of characters that
    // take no room once the row holds MaxRowLength of them.
    qsizetype next = overflow;
    if (overflow - rowStart < MaxRowLength) {
        if (isBlank(m_text[overflow].unicode()))
            next = overflow + 1; // a blank at the edge hangs there, as in any text box
        else if (lastBreak > rowStart)
            next = lastBreak;
    }
    if (!hasShownText(m_text, next, lineEnd))
        return -1; // only a line end (or nothing yet) would follow
    return next;
}

// --- Bound --------------------------------------------------------------------

// How much to drop from the front: up to a line start if any keeps whole lines,
// else up to a block start (a row of the long line the cut falls into), so
// that the rows that stay are as they were.
qsizetype TranscriptText::trimCut() const
{
    const QStringView text(m_text);
    const qsizetype needed = text.size() - trimmedLength();
    const qsizetype lf = text.indexOf(Lf, needed - 1);
    if (lf >= 0 && lf + 1 < text.size())
        return lf + 1;
    const auto block = std::lower_bound(m_blocks.begin(), m_blocks.end(), needed + m_origin);
    if (block != m_blocks.end() && *block - m_origin < text.size())
        return *block - m_origin;
    return -1;
}

void TranscriptText::trimToBound()
{
    if (m_text.size() <= m_maxLength)
        return;
    const qsizetype cut = trimCut();
    if (cut < 0) {
        // Rows longer than a quarter of the bound (only a tiny bound has
        // those): start over from the cut, as a replace does.
        const QString previous = m_text;
        replaceWith(previous);
        Q_EMIT replaced(previous);
        return;
    }
    const auto first = std::lower_bound(m_blocks.begin(), m_blocks.end(), cut + m_origin);
    const qsizetype dropped = first - m_blocks.begin();
    m_blocks.erase(m_blocks.begin(), first);
    m_text.remove(0, cut);
    m_lastLineStart = std::max<qsizetype>(0, m_lastLineStart - cut);
    if (m_text.capacity() > 2 * m_maxLength)
        m_text.squeeze(); // after one giant append, give the memory back
    m_origin += cut;
    Q_EMIT trimmed(cut, dropped);
}

// --- What rows show -----------------------------------------------------------

QString TranscriptText::rowText(Row row) const
{
    QStringView raw = QStringView(m_text).sliced(row.start, row.end - row.start);
    if (raw.endsWith(Lf))
        raw.chop(1);
    QString shown;
    shown.reserve(raw.size());
    for (const QChar c : raw) {
        const char16_t u = c.unicode();
        if (u == Cr)
            continue; // a lone CR takes no room and breaks nothing
        if (c.isSurrogate())
            shown.append(c);
        else
            shown.append(QChar(static_cast<char16_t>(ShownCharacters::shownAs(u))));
    }
    return shown;
}

qsizetype TranscriptText::positionInRow(Row row, qsizetype offset) const
{
    qsizetype end = row.end;
    if (end > row.start && m_text[end - 1] == Lf)
        --end;
    qsizetype shown = 0;
    for (qsizetype i = row.start; i < end; ++i) {
        if (m_text[i] == Cr)
            continue;
        if (shown == offset)
            return i;
        ++shown;
    }
    // Past the last character: before the line break, not behind it.
    if (end > row.start && m_text[end - 1] == Cr && end < m_text.size() && m_text[end] == Lf)
        --end;
    return end;
}

qsizetype TranscriptText::offsetInRow(Row row, qsizetype position) const
{
    const qsizetype end = std::min(position, m_text.size());
    qsizetype shown = 0;
    for (qsizetype i = row.start; i < end; ++i) {
        if (m_text[i] != Cr && m_text[i] != Lf)
            ++shown;
    }
    return shown;
}

// --- Selections ---------------------------------------------------------------

QString TranscriptText::plainText(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    const QStringView part = QStringView(m_text).sliced(from, to - from);
    QString plain;
    plain.reserve(part.size());
    qsizetype run = 0;
    for (qsizetype cr = part.indexOf(Cr); cr >= 0; cr = part.indexOf(Cr, run)) {
        plain.append(part.sliced(run, cr - run));
        run = cr + 1;
    }
    plain.append(part.sliced(run));
    return plain;
}

std::pair<qsizetype, qsizetype> TranscriptText::wordAt(qsizetype position) const
{
    const QStringView text(m_text);
    if (text.isEmpty())
        return {0, 0};
    position = std::clamp<qsizetype>(position, 0, text.size() - 1);
    const WordClass kind = classOf(text[position]);
    if (kind == WordClass::LineBreak)
        return {position, position};
    // A run of one kind is looked for no further than this either way, so
    // that a double-click into a megabyte without a space stays quick.
    constexpr qsizetype Reach = 4096;
    qsizetype start = position;
    while (start > 0 && position - start < Reach && classOf(text[start - 1]) == kind)
        --start;
    qsizetype end = position + 1;
    while (end < text.size() && end - position < Reach && classOf(text[end]) == kind)
        ++end;
    return {start, end};
}

std::pair<qsizetype, qsizetype> TranscriptText::lineAt(qsizetype position) const
{
    const QStringView text(m_text);
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype start = position == 0 ? 0 : text.lastIndexOf(Lf, position - 1) + 1;
    const qsizetype lf = text.indexOf(Lf, position);
    qsizetype end = lf < 0 ? text.size() : lf;
    if (lf >= 0 && end > start && text[end - 1] == Cr)
        --end;
    return {start, end};
}
