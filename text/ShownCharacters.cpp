#include "ShownCharacters.h"

#include "HangulSyllables.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <iterator>

namespace ShownCharacters {

namespace {

struct Range
{
    char32_t first;
    char32_t last;
};

// East Asian Wide and Fullwidth blocks, sorted: what a fixed-pitch font draws
// two cells wide.
constexpr std::array<Range, 28> WideRanges{{
    {0x1100, 0x115F}, // Hangul jamo, leading consonants
    {0x231A, 0x231B},
    {0x2329, 0x232A},
    {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},
    {0x2614, 0x2615},
    {0x2648, 0x2653},
    {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},
    {0x2E80, 0x303E}, // CJK radicals, punctuation
    {0x3041, 0x33FF}, // kana, Hangul compatibility jamo, CJK symbols
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xA960, 0xA97F}, // Hangul jamo extended A
    {HangulSyllables::First, HangulSyllables::Last},
    {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, // fullwidth forms
    {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF},
    {0x1F900, 0x1F9FF},
    {0x1FA70, 0x1FAFF},
    {0x20000, 0x3FFFD}, // CJK extensions
}};

bool inRanges(char32_t c)
{
    const auto it = std::upper_bound(WideRanges.begin(), WideRanges.end(), c,
                                     [](char32_t value, const Range &range) { return value < range.first; });
    return it != WideRanges.begin() && c <= std::prev(it)->last;
}

} // namespace

char32_t shownAs(char32_t c)
{
    if (c < 0x20 && c != u'\t')
        return 0x2400 + c;
    if (c == 0x7f)
        return 0x2421;
    switch (c) {
    case 0x202A:       // left-to-right embedding
    case 0x202D:       // left-to-right override
    case 0x2066:       // left-to-right isolate
        return 0x2192; // →
    case 0x202B:       // right-to-left embedding
    case 0x202E:       // right-to-left override
    case 0x2067:       // right-to-left isolate
        return 0x2190; // ←
    case 0x2068:       // first strong isolate
        return 0x2194; // ↔
    case 0x202C:       // pop directional formatting
    case 0x2069:       // pop directional isolate
        return 0x21E4; // ⇤
    default:
        return c;
    }
}

QString shownText(QStringView text)
{
    QString shown = text.toString();
    // Every character shownAs changes is in the BMP, and so is what it shows.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t u = shown[i].unicode();
        if (u == u'\r' || u == u'\n' || QChar::isSurrogate(u))
            continue;
        const char32_t drawn = shownAs(u);
        if (drawn != u)
            shown[i] = QChar(static_cast<char16_t>(drawn));
    }
    return shown;
}

QString copiedText(QStringView text)
{
    QString copied(text.size(), Qt::Uninitialized);
    QChar *out = copied.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Most characters are none that shownAs changes: from the space to
        // U+2029, but for DEL, and past the direction controls.
        if ((u >= 0x20 && u < 0x202A && u != 0x7f) || u > 0x2069)
            *out++ = c;
        else if (u != u'\r')
            *out++ = u == u'\n' ? c : QChar(static_cast<char16_t>(shownAs(u)));
    }
    copied.truncate(out - copied.constData());
    return copied;
}

bool takesNoRoom(char32_t c)
{
    if (c < 0x300)
        return c == u'\r' || c == 0xAD; // soft hyphen: shown only where a row breaks
    if (c >= 0x1160 && c <= 0x11FF)
        return true; // conjoining jamo vowels and finals join the leading consonant
    if (c >= 0xD7B0 && c <= 0xD7FF)
        return true;
    if (shownAs(c) != c)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

bool isWide(char32_t c)
{
    return c >= 0x1100 && inRanges(c);
}

int cells(char32_t c)
{
    if (takesNoRoom(c))
        return 0;
    return isWide(c) ? 2 : 1;
}

} // namespace ShownCharacters
