#pragma once

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

/// A fuzz input read as a stream and the pieces it is to be cut into: the
/// first byte gives the number of cuts (its low four bits), the next bytes
/// one each the length of a piece; the rest is the stream. The pieces may
/// cover less than the stream: what is left over is the last piece.
struct CutStream
{
    QList<qsizetype> pieceLengths;
    QByteArray stream;
};

inline CutStream cutStream(const std::uint8_t *data, std::size_t size)
{
    CutStream cut;
    if (size == 0)
        return cut;
    const std::size_t cutCount = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    for (std::size_t i = 1; i <= cutCount; ++i)
        cut.pieceLengths.append(data[i]);
    cut.stream = QByteArray(reinterpret_cast<const char *>(data + 1 + cutCount),
                            static_cast<qsizetype>(size - 1 - cutCount));
    return cut;
}
