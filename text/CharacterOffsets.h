#pragma once

#include <QObject>

#include <deque>

class TranscriptText;

/// Character offsets into the transcript as assistive technology counts them,
/// one per Unicode character, where the text counts UTF-16 units: a
/// character beyond U+FFFF is two units but one offset.
///
/// Kept up to date from the text's own change signals, at a cost in
/// proportion to the text added; a lookup is a binary search over the
/// characters beyond U+FFFF. Made by the text itself (characterOffsets).
class CharacterOffsets final : public QObject
{
    Q_OBJECT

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
    void readWholeText();
    void trimmed();
    void appended(qsizetype position);
    void findPairs(qsizetype from);

    const TranscriptText &m_text;
    // Where each surrogate pair starts, as stream positions (see
    // TranscriptText::origin), so that dropping old lines shifts nothing.
    std::deque<qsizetype> m_pairs;
};
