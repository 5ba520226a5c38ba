#pragma once

#include <QtGlobal>

#include <array>

/// The Korean code page 949 as flat tables, read once from the system's
/// converter (Cp949Converter): every pair of bytes to its UTF-16 unit, every
/// UTF-16 unit to its pair, and which bytes start a pair. A decoding or
/// encoding loop then indexes an array where it would call the converter.
///
/// A character of the code page is a pair that the converter turns into one
/// UTF-16 unit outside the private-use area: Windows gives the user-defined
/// rows (lead bytes C9 and FE) private-use characters, which no peer would
/// mean, and glibc gives them none.
class Cp949Table final
{
public:
    /// What pair() gives for two bytes that are no character.
    static constexpr char16_t NoCharacter = 0;
    /// What encode() gives for a unit that the code page has no pair for.
    static constexpr quint16 NoPair = 0;

    /// The table, made on first use. Made once and never changed, so every
    /// thread reads it as it is; C++ makes the first use thread-safe.
    [[nodiscard]] static const Cp949Table &instance();

    /// Whether the system has the code page (Cp949Converter::isValid).
    /// Without it the tables are empty: no byte is a lead, no pair a character.
    [[nodiscard]] bool isValid() const noexcept { return m_valid; }

    /// The character that lead and trail are together, or NoCharacter.
    [[nodiscard]] char16_t pair(uchar lead, uchar trail) const noexcept
    {
        if (lead < FirstLead)
            return NoCharacter;
        return m_characters[static_cast<std::size_t>((lead - FirstLead) * ByteValues + trail)];
    }
    /// Whether the byte starts a character with some trail byte.
    [[nodiscard]] bool isLead(uchar byte) const noexcept { return m_leads[byte]; }
    /// The two bytes for a BMP character, lead in the high byte, or NoPair
    /// when the code page has none (ASCII, a byte of its own, among them).
    [[nodiscard]] quint16 encode(char16_t unit) const noexcept { return m_pairs[unit]; }

private:
    Cp949Table();

    // Bytes below 0x80 are ASCII, so only the upper half can lead.
    static constexpr uchar FirstLead = 0x80;
    static constexpr int ByteValues = 256;

    std::array<char16_t, (ByteValues - FirstLead) * ByteValues> m_characters{};
    std::array<quint16, 0x10000> m_pairs{};
    std::array<bool, ByteValues> m_leads{};
    bool m_valid = false;
};
