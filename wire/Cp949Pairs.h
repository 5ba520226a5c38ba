#pragma once

#include <QtGlobal>

#include <array>

/// What every pair of bytes is in the Korean code page 949, read once from
/// the system's converter (Cp949Converter) so that the stream can be judged
/// byte by byte without a call into it for each.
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
        if (!isLead(lead) || trail < FirstTrail || trail > LastTrail)
            return Kind::Invalid;
        return m_kinds[static_cast<std::size_t>((lead - FirstLead) * TrailCount + (trail - FirstTrail))];
    }

private:
    static constexpr unsigned char FirstLead = 0x81;
    static constexpr unsigned char LastLead = 0xFE;
    static constexpr unsigned char FirstTrail = 0x41;
    static constexpr unsigned char LastTrail = 0xFE;
    static constexpr int TrailCount = LastTrail - FirstTrail + 1;

    std::array<Kind, (LastLead - FirstLead + 1) * TrailCount> m_kinds{};
};
