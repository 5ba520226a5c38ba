#pragma once

#include <QObject>

#include <deque>

class TranscriptView;

/// Character offsets into the transcript as assistive technology counts them,
/// one per Unicode character, where the box itself counts UTF-16 units: a
/// character beyond U+FFFF is two units but one offset.
///
/// Kept up to date from the box's change signals, at a cost in proportion to
/// the text added; a lookup is a binary search over the characters beyond U+FFFF.
class CharacterOffsets final : public QObject
{
    Q_OBJECT

public:
    /// The box's offsets, made on first use (which reads the whole text once)
    /// and owned by the box.
    [[nodiscard]] static CharacterOffsets &of(TranscriptView &view);

    [[nodiscard]] qsizetype characterCount() const;
    /// The offset of the character at a UTF-16 position (clamped to the text);
    /// the second unit of a pair gives the offset of the character it belongs to.
    [[nodiscard]] qsizetype toCharacter(qsizetype position) const;
    /// The UTF-16 position of the character at an offset (clamped to the text).
    [[nodiscard]] qsizetype toPosition(qsizetype offset) const;

private:
    explicit CharacterOffsets(TranscriptView &view);
    Q_DISABLE_COPY_MOVE(CharacterOffsets)

    void readWholeText();
    void textAppended(qsizetype position, qsizetype count);
    void findPairs(qsizetype from);

    const TranscriptView &m_view;
    // Where each surrogate pair starts, counted in the stream of text since
    // the last replacement, so that dropping old lines shifts nothing.
    std::deque<qsizetype> m_pairs;
    // Where the text now starts in that stream, and how long it is.
    qsizetype m_origin = 0;
    qsizetype m_length = 0;
};
