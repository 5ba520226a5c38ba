#pragma once

#include "Cp949Table.h"
#include "HangulSyllables.h"

/// What every pair of bytes is in the Korean code page 949, as the encoding
/// detector judges them: no character, a character, or a Hangul syllable
/// (Cp949Table's pairs, so that the stream is judged byte by byte without a
/// call into the system's converter for each).
class Cp949Pairs final
{
public:
    enum class Kind : quint8 { Invalid, Character, HangulSyllable };

    Cp949Pairs();

    /// Whether the byte can start a pair (0x81 to 0xFE).
    [[nodiscard]] static constexpr bool isLead(unsigned char byte) { return byte >= FirstLead && byte <= LastLead; }
    /// What the lead byte and the byte after it are together.
    [[nodiscard]] Kind kind(unsigned char lead, unsigned char trail) const
    {
        const char16_t unit = m_table.pair(lead, trail);
        if (unit == Cp949Table::NoCharacter)
            return Kind::Invalid;
        return HangulSyllables::contains(unit) ? Kind::HangulSyllable : Kind::Character;
    }

private:
    static constexpr unsigned char FirstLead = 0x81;
    static constexpr unsigned char LastLead = 0xFE;

    const Cp949Table &m_table;
};
