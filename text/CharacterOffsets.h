#pragma once

#include <QtGlobal>

#include <deque>

class TranscriptText;

/// Character offsets into the transcript as assistive technology counts them,
/// one per Unicode character, where the text counts UTF-16 units: a
/// character beyond U+FFFF is two units but one offset.
///
/// Made and kept up to date by the text itself (characterOffsets), which
/// tells it of each change before it tells anyone else, at a cost in
/// proportion to the text added; a lookup is a binary search over the
/// characters beyond U+FFFF.
class CharacterOffsets final
{
public:
    /// Reads the whole text once.
    explicit CharacterOffsets(const TranscriptText &text);
    Q_DISABLE_COPY_MOVE(CharacterOffsets)

    [[nodiscard]] qsizetype characterCount() const;
    /// The offset of the character at a UTF-16 position (clamped to the text);
    /// the second unit of a pair gives the offset of the character it belongs to.
    [[nodiscard]] qsizetype toCharacter(qsizetype position) const;
    /// The UTF-16 position of the character at an offset (clamped to the text).
    [[nodiscard]] qsizetype toPosition(qsizetype offset) const;

private:
    friend class TranscriptText;
    void readWholeText();
    // The text dropped its front.
    void trimmed();
    // Text was added at the end, from position on.
    void appended(qsizetype position);
    void findPairs(qsizetype from);

    const TranscriptText &m_text;
    // Where each surrogate pair starts, as stream positions (see
    // TranscriptText::origin), so that dropping old lines shifts nothing.
    std::deque<qsizetype> m_pairs;
};
