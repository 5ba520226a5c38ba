#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

    /// The stream cut into its pieces, what is left over as the last
    /// (empty when nothing is); views into stream.
    [[nodiscard]] QList<QByteArrayView> pieces() const
    {
        QList<QByteArrayView> result;
        qsizetype from = 0;
        for (const qsizetype length : pieceLengths) {
            const qsizetype taken = std::min(length, stream.size() - from);
            result.append(QByteArrayView(stream).sliced(from, taken));
            from += taken;
        }
        result.append(QByteArrayView(stream).sliced(from));
        return result;
    }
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
