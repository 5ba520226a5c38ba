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
// It goes a bounded number of characters at a time, so that finding a stop
// costs the same wherever it is: an arrival full of stops (a hostile server
// can send one) takes time in proportion to its length, as with iconv.

namespace {

constexpr UINT CodePage = 949;
constexpr qsizetype UnitBytes = sizeof(char16_t);
// Characters converted in one call; a stop is then found in six more.
constexpr qsizetype ChunkCharacters = 64;

// Bytes that follow a lead byte somewhere in the code page; any other ends
// the character at its lead, with no need to ask the system.
constexpr bool possibleTrail(unsigned char byte)
{
    return (byte >= 0x41 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A) || (byte >= 0x81 && byte <= 0xFE);
}

// Where the first `limit` characters of the input start, and how the input
// goes on after the last of them: with more characters (`more`), or at its
// end (End), at a byte that starts no character (Invalid), or inside a
// character (Incomplete).
struct Characters
{
    // Each character's start, and last where the whole characters end.
    std::vector<qsizetype> starts;
    Cp949Converter::Stop after = Cp949Converter::Stop::End;
    bool more = false;
};

Characters codePageCharacters(const unsigned char *bytes, qsizetype size, qsizetype limit)
{
    Characters characters;
    qsizetype at = 0;
    while (at < size && qsizetype(characters.starts.size()) < limit) {
        characters.starts.push_back(at);
        const unsigned char byte = bytes[at];
        if (byte < 0x80) {
            ++at;
        } else if (!::IsDBCSLeadByteEx(CodePage, byte)) {
            characters.after = Cp949Converter::Stop::Invalid;
            return characters;
        } else if (at + 1 == size) {
            characters.after = Cp949Converter::Stop::Incomplete;
            return characters;
        } else if (!possibleTrail(bytes[at + 1])) {
            characters.after = Cp949Converter::Stop::Invalid;
            return characters;
        } else {
            at += 2; // whether the pair is a character is the system's to say
        }
    }
    characters.starts.push_back(at);
    characters.more = at < size;
    return characters;
}

Characters utf16Characters(const char16_t *units, qsizetype size, qsizetype limit)
{
    Characters characters;
    qsizetype at = 0;
    while (at < size && qsizetype(characters.starts.size()) < limit) {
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
    characters.more = at < size;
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
    const int units =
        ::MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, input, static_cast<int>(bytes),
                              reinterpret_cast<wchar_t *>(output), static_cast<int>(outputSize / UnitBytes));
    return units > 0 ? units * UnitBytes : failure();
}

qsizetype fromUtf16(const char *input, qsizetype bytes, char *output, qsizetype outputSize)
{
    if (bytes == 0)
        return 0;
    BOOL usedDefault = FALSE;
    // No best fit: a character the code page lacks is marked, never passed
    // off as a look-alike ("é" as "e").
    const int written =
        ::WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t *>(input),
                              static_cast<int>(bytes / UnitBytes), output, static_cast<int>(outputSize),
                              nullptr, &usedDefault);
    if (written <= 0)
        return failure();
    if (usedDefault)
        return NotAllCharacters;
    // Only what reads back as characters of the code page: Windows gives
    // U+0080 the byte 0x80, which is no lead byte and no character.
    const Characters out =
        codePageCharacters(reinterpret_cast<const unsigned char *>(output), written, written);
    return out.after == Cp949Converter::Stop::End ? written : NotAllCharacters;
}

} // namespace

// The code page functions take the direction at each call.
struct Cp949Converter::Platform
{
    Direction direction;
};

Cp949Converter::Cp949Converter(Direction direction)
    : m_platform(std::make_unique<const Platform>(Platform{direction}))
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
    const bool toText = m_platform->direction == Direction::ToUtf16;
    qsizetype read = 0;
    qsizetype written = 0;
    for (;;) {
        const char *in = input + read;
        const Characters characters = toText
                                          ? codePageCharacters(reinterpret_cast<const unsigned char *>(in),
                                                               inputSize - read, ChunkCharacters)
                                          : utf16Characters(reinterpret_cast<const char16_t *>(in),
                                                            (inputSize - read) / UnitBytes, ChunkCharacters);
        const auto convertFirst = [&](qsizetype count) {
            return (toText ? toUtf16 : fromUtf16)(in, characters.starts[std::size_t(count)], output + written,
                                                  outputSize - written);
        };

        // The whole characters of this chunk: the common case converts in
        // one call.
        const auto whole = static_cast<qsizetype>(characters.starts.size()) - 1;
        const qsizetype chunkWritten = convertFirst(whole);
        if (chunkWritten >= 0) {
            read += characters.starts.back();
            written += chunkWritten;
            if (characters.more)
                continue;
            return {read, written, characters.after};
        }
        const Stop stop = chunkWritten == NoRoom ? Stop::OutputFull : Stop::Invalid;

        // The first `good` characters convert, the first `bad` do not.
        qsizetype good = 0;
        qsizetype bad = whole;
        while (bad - good > 1) {
            const qsizetype middle = good + (bad - good) / 2;
            (convertFirst(middle) >= 0 ? good : bad) = middle;
        }
        written += convertFirst(good);
        return {read + characters.starts[std::size_t(good)], written, stop};
    }
}
