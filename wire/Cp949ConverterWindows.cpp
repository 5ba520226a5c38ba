#include "Cp949Converter.h"

#include <QChar>

#include <windows.h>

#include <vector>

// MultiByteToWideChar and WideCharToMultiByte convert all or nothing: a
// call with MB_ERR_INVALID_CHARS fails on the first byte that is no
// character, and a character the code page lacks comes out as the default
// character. So the input is cut into its characters here first, the code
// page's lead bytes told by IsDBCSLeadByteEx, and where a whole call fails,
// the longest run of characters that converts cleanly is found by halving.

namespace {

constexpr UINT CodePage = 949;
constexpr qsizetype UnitBytes = sizeof(char16_t);

// The user-defined rows, which the code page leaves empty; Windows gives
// them private-use characters that no peer would mean.
constexpr bool userDefinedLead(unsigned char byte)
{
    return byte == 0xC9 || byte == 0xFE;
}

// Where the characters of the input start, and how the input ends after
// the last of them: at its end (End), at a byte that starts no character
// (Invalid), or inside a character (Incomplete).
struct Characters
{
    // Each character's start, and last where the whole characters end.
    std::vector<qsizetype> starts;
    Cp949Converter::Stop after = Cp949Converter::Stop::End;
};

Characters codePageCharacters(const unsigned char *bytes, qsizetype size)
{
    Characters characters;
    qsizetype at = 0;
    while (at < size) {
        characters.starts.push_back(at);
        const unsigned char byte = bytes[at];
        if (byte < 0x80) {
            ++at;
        } else if (!::IsDBCSLeadByteEx(CodePage, byte) || userDefinedLead(byte)) {
            characters.after = Cp949Converter::Stop::Invalid;
            return characters;
        } else if (at + 1 == size) {
            characters.after = Cp949Converter::Stop::Incomplete;
            return characters;
        } else {
            at += 2; // whether the trail fits is the system's to say
        }
    }
    characters.starts.push_back(at);
    return characters;
}

Characters utf16Characters(const char16_t *units, qsizetype size)
{
    Characters characters;
    qsizetype at = 0;
    while (at < size) {
        characters.starts.push_back(at * UnitBytes);
        const char16_t unit = units[at];
        if (QChar::isHighSurrogate(unit)) {
            if (at + 1 == size) {
                characters.after = Cp949Converter::Stop::Incomplete;
                return characters;
            }
            if (!QChar::isLowSurrogate(units[at + 1])) {
                characters.after = Cp949Converter::Stop::Invalid;
                return characters;
            }
            at += 2;
        } else if (QChar::isLowSurrogate(unit)) {
            characters.after = Cp949Converter::Stop::Invalid;
            return characters;
        } else {
            ++at;
        }
    }
    characters.starts.push_back(at * UnitBytes);
    return characters;
}

// What a call for the first `bytes` bytes of the input gives when it gives
// no bytes written.
constexpr qsizetype NotAllCharacters = -1; // of the code page, or of the other side
constexpr qsizetype NoRoom = -2;

qsizetype failure()
{
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? NoRoom : NotAllCharacters;
}

qsizetype toUtf16(const char *input, qsizetype bytes, char *output, qsizetype outputSize)
{
    if (bytes == 0)
        return 0;
    const int units = ::MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, input, static_cast<int>(bytes),
                                            reinterpret_cast<wchar_t *>(output),
                                            static_cast<int>(outputSize / UnitBytes));
    return units > 0 ? units * UnitBytes : failure();
}

qsizetype fromUtf16(const char *input, qsizetype bytes, char *output, qsizetype outputSize)
{
    if (bytes == 0)
        return 0;
    BOOL usedDefault = FALSE;
    // No best fit: a character the code page lacks is marked, never passed
    // off as a look-alike ("é" as "e").
    const int written = ::WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS,
                                              reinterpret_cast<const wchar_t *>(input),
                                              static_cast<int>(bytes / UnitBytes), output,
                                              static_cast<int>(outputSize), nullptr, &usedDefault);
    if (written <= 0)
        return failure();
    if (usedDefault)
        return NotAllCharacters;
    // Only what reads back as characters of the code page: Windows also
    // gives a private-use character a user-defined row, and U+0080 the
    // byte 0x80, which no peer reads as a character.
    const Characters out = codePageCharacters(reinterpret_cast<const unsigned char *>(output), written);
    return out.after == Cp949Converter::Stop::End ? written : NotAllCharacters;
}

} // namespace

Cp949Converter::Cp949Converter(Direction direction)
    : m_direction(direction)
{
}

Cp949Converter::~Cp949Converter() = default;

bool Cp949Converter::isValid() const
{
    return ::IsValidCodePage(CodePage) != 0;
}

Cp949Converter::Result Cp949Converter::convert(const char *input, qsizetype inputSize, char *output,
                                               qsizetype outputSize) const
{
    const bool toText = m_direction == Direction::ToUtf16;
    const Characters characters =
        toText ? codePageCharacters(reinterpret_cast<const unsigned char *>(input), inputSize)
               : utf16Characters(reinterpret_cast<const char16_t *>(input), inputSize / UnitBytes);
    const auto convertFirst = [&](qsizetype count) {
        return (toText ? toUtf16 : fromUtf16)(input, characters.starts[std::size_t(count)], output, outputSize);
    };

    // The whole characters before `after`'s stop: the common case converts
    // in one call.
    const auto whole = static_cast<qsizetype>(characters.starts.size()) - 1;
    qsizetype written = convertFirst(whole);
    if (written >= 0)
        return {characters.starts.back(), written, characters.after};
    const Stop stop = written == NoRoom ? Stop::OutputFull : Stop::Invalid;

    // The first `good` characters convert, the first `bad` do not.
    qsizetype good = 0;
    qsizetype bad = whole;
    while (bad - good > 1) {
        const qsizetype middle = good + (bad - good) / 2;
        (convertFirst(middle) >= 0 ? good : bad) = middle;
    }
    written = convertFirst(good);
    return {characters.starts[std::size_t(good)], written, stop};
}
