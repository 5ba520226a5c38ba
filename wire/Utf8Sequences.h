#pragma once

#include <QByteArrayView>

/// The shape of UTF-8 byte sequences, for code that reads them byte by byte.
namespace Utf8Sequences {

[[nodiscard]] constexpr bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/// How many bytes a character that starts with this byte has; 0 for a byte
/// that cannot start one (ASCII is 1).
[[nodiscard]] constexpr int length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return lead < 0x80 ? 1 : 0;
}

/// The second byte is narrower for some leads: that is what rules out
/// overlong forms, surrogates and code points above U+10FFFF.
[[nodiscard]] constexpr bool validSecondByte(unsigned char lead, unsigned char second)
{
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    return second >= low && second <= high;
}

/// The number of bytes at the end that begin a valid character still missing
/// its last bytes. Only those wait for more: anything else at the end reads
/// the same whatever comes after it.
[[nodiscard]] constexpr qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (isContinuation(byte))
            continue;
        if (back >= length(byte))
            return 0;
        if (back >= 2 && !validSecondByte(byte, static_cast<unsigned char>(bytes[size - back + 1])))
            return 0;
        return back;
    }
    return 0;
}

} // namespace Utf8Sequences
