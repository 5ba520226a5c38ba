#pragma once

#include <QString>
#include <QStringView>

/// How the transcript shows single characters: what a row draws in place of
/// a character, and how many cells of a fixed-pitch grid it takes.
namespace ShownCharacters {

/// The character a row draws for `c`: control characters as their control
/// pictures, and the bidirectional embedding, override and isolate controls
/// as visible marks, so that they reorder nothing. Everything else as it is.
[[nodiscard]] char32_t shownAs(char32_t c);

/// Whether the character takes no room of its own: combining marks, format
/// characters such as zero-width joiners, the vowels and finals of
/// conjoining Hangul jamo, and a lone CR.
[[nodiscard]] bool takesNoRoom(char32_t c);

/// Cells of a fixed-pitch grid the shown character takes: 0, 1, or 2 for
/// wide characters such as Hangul, CJK ideographs and most emoji.
[[nodiscard]] int cells(char32_t c);

/// Whether `c` is wide: two cells.
[[nodiscard]] bool isWide(char32_t c);

/// The text with each character as a row draws it (shownAs), one UTF-16
/// unit for one so that positions stay the same, but with its line breaks,
/// CR and LF, kept: what assistive technology reads.
[[nodiscard]] QString shownText(QStringView text);

/// The text as a user copies it: each character as a row draws it, as in
/// shownText, but line breaks as LF alone, CRs left out, so that another
/// program gets what was seen and no control of the server's.
[[nodiscard]] QString copiedText(QStringView text);

} // namespace ShownCharacters
