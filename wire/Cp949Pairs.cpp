#include "Cp949Pairs.h"

#include "HangulSyllables.h"
#include "Cp949Converter.h"

Cp949Pairs::Cp949Pairs()
{
    // Without the system's code page (glibc's UHC module, say) every pair
    // stays Invalid, and nothing is ever taken for code page 949.
    const Cp949Converter converter(Cp949Converter::Direction::ToUtf16);
    for (int lead = FirstLead; lead <= LastLead; ++lead) {
        for (int trail = FirstTrail; trail <= LastTrail; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char16_t unit = 0;
            const Cp949Converter::Result result =
                converter.convert(pair, sizeof pair, reinterpret_cast<char *>(&unit), sizeof unit);
            if (result.stop != Cp949Converter::Stop::End || result.written != qsizetype(sizeof unit))
                continue;
            m_kinds[static_cast<std::size_t>((lead - FirstLead) * TrailCount + (trail - FirstTrail))] =
                HangulSyllables::contains(unit) ? Kind::HangulSyllable : Kind::Character;
        }
    }
}
