#pragma once

#include "HangulSyllables.h"

#include <QStringView>

#include <algorithm>

/// Printable ASCII and the Hangul syllables: what most chat text is made of,
/// and what a font that has both draws unshaped, one line high, every
/// character of a kind as wide as the others in a fixed-pitch font. Rows of
/// them alone are measured and laid out on a quick path.
namespace AsciiOrHangul {

inline constexpr char16_t FirstPrintableAscii = u' ';
inline constexpr char16_t LastPrintableAscii = u'~';

[[nodiscard]] constexpr bool isPrintableAscii(char16_t c)
{
    return c >= FirstPrintableAscii && c <= LastPrintableAscii;
}

[[nodiscard]] constexpr bool contains(char16_t c)
{
    return isPrintableAscii(c) || HangulSyllables::contains(c);
}

/// Whether every character of the text is printable ASCII or a Hangul syllable.
[[nodiscard]] inline bool containsAll(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return contains(c.unicode()); });
}

} // namespace AsciiOrHangul
