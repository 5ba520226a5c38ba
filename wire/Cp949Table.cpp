#include "Cp949Table.h"

#include "Cp949Converter.h"

namespace {

constexpr bool privateUse(char16_t unit)
{
    return unit >= 0xE000 && unit <= 0xF8FF;
}

constexpr bool surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The one UTF-16 unit that the converter makes of exactly these bytes, or
// NoCharacter: a stop, a byte left over, or more than one unit is no single
// character.
char16_t systemCharacter(const Cp949Converter &converter, uchar lead, uchar trail)
{
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char16_t units[2] = {};
    const Cp949Converter::Result result =
        converter.convert(pair, sizeof pair, reinterpret_cast<char *>(units), sizeof units);
    const bool one = result.stop == Cp949Converter::Stop::End && result.read == qsizetype(sizeof pair)
                     && result.written == qsizetype(sizeof(char16_t));
    return one && !privateUse(units[0]) ? units[0] : Cp949Table::NoCharacter;
}

// The two bytes that the converter makes of the unit, lead byte high, or
// NoPair.
quint16 systemPair(const Cp949Converter &converter, char16_t unit)
{
    uchar bytes[3] = {};
    const Cp949Converter::Result result = converter.convert(reinterpret_cast<const char *>(&unit), sizeof unit,
                                                            reinterpret_cast<char *>(bytes), sizeof bytes);
    if (result.stop != Cp949Converter::Stop::End || result.written != 2)
        return Cp949Table::NoPair;
    return static_cast<quint16>(bytes[0] << 8 | bytes[1]);
}

} // namespace

const Cp949Table &Cp949Table::instance()
{
    // A function-local static: made by the first caller, with any other
    // thread waiting until it is done, and immutable from then on.
    static const Cp949Table table;
    return table;
}

Cp949Table::Cp949Table()
{
    const Cp949Converter decoder(Cp949Converter::Direction::ToUtf16);
    const Cp949Converter encoder(Cp949Converter::Direction::FromUtf16);
    m_valid = decoder.isValid() && encoder.isValid();
    if (!m_valid)
        return;

    for (int lead = FirstLead; lead < ByteValues; ++lead) {
        for (int trail = 0; trail < ByteValues; ++trail) {
            const char16_t unit = systemCharacter(decoder, static_cast<uchar>(lead), static_cast<uchar>(trail));
            if (unit == NoCharacter)
                continue;
            m_characters[static_cast<std::size_t>((lead - FirstLead) * ByteValues + trail)] = unit;
            m_leads[static_cast<std::size_t>(lead)] = true;
        }
    }

    // Only pairs that read back as the unit: so the encoder never sends
    // what the decoder would not take for that character (Windows gives
    // U+0080 the single byte 0x80, and private-use characters the
    // user-defined rows).
    for (char32_t c = FirstLead; c <= 0xFFFF; ++c) {
        const auto unit = static_cast<char16_t>(c);
        if (surrogate(unit))
            continue;
        const quint16 bytes = systemPair(encoder, unit);
        if (bytes != NoPair && pair(static_cast<uchar>(bytes >> 8), static_cast<uchar>(bytes & 0xFF)) == unit)
            m_pairs[unit] = bytes;
    }
}
