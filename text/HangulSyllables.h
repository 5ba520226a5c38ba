#pragma once

/// The block of precomposed Hangul syllables, U+AC00 (가) to U+D7A3 (힣):
/// what Korean text is made of, drawn two cells wide, and what tells the
/// Korean code page from noise.
namespace HangulSyllables {

inline constexpr char16_t First = 0xAC00;
inline constexpr char16_t Last = 0xD7A3;

[[nodiscard]] constexpr bool contains(char32_t c)
{
    return c >= First && c <= Last;
}

} // namespace HangulSyllables
