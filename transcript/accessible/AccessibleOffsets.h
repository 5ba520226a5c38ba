#pragma once

#include <QStringView>

// What the accessible and the announcer share in handing UTF-16 positions of
// the transcript to assistive technology.
namespace AccessibleOffsets {

// The transcript is bounded far below INT_MAX characters, so offsets fit.
inline int toOffset(qsizetype position)
{
    return static_cast<int>(position);
}

inline bool insidePair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position].isLowSurrogate()
           && text[position - 1].isHighSurrogate();
}

// Moves a UTF-16 position that falls between the two halves of a pair onto
// the pair's end.
inline qsizetype pastPair(QStringView text, qsizetype position)
{
    return insidePair(text, position) ? position + 1 : position;
}

} // namespace AccessibleOffsets
