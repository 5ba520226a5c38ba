#include "Cp949Pairs.h"

#include "HangulSyllables.h"
#include "IconvConverter.h"

Cp949Pairs::Cp949Pairs()
{
    // Without glibc's UHC module every pair stays Invalid, and nothing is
    // ever taken for code page 949.
    const IconvConverter converter(IconvConverter::Utf16Host, "CP949");
    for (int lead = FirstLead; lead <= LastLead; ++lead) {
        for (int trail = FirstTrail; trail <= LastTrail; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char16_t unit = 0;
            const IconvConverter::Result result =
                converter.convert(pair, sizeof pair, reinterpret_cast<char *>(&unit), sizeof unit);
            if (result.stop != IconvConverter::Stop::End || result.written != qsizetype(sizeof unit))
                continue;
            m_kinds[static_cast<std::size_t>((lead - FirstLead) * TrailCount + (trail - FirstTrail))] =
                HangulSyllables::contains(unit) ? Kind::HangulSyllable : Kind::Character;
        }
    }
}
