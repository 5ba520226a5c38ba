#pragma once

#include "RowWrapper.h"
#include "TextStorage.h"
#include "TextWriter.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

class CharacterOffsets;

/// The transcript's text, its rows and its selection, without any widget.
///
/// Holds the exact transcript string (CR LF and lone CR kept as they are),
/// never more than the bound: the oldest whole lines are dropped in batches.
/// Cuts it into rows as word wrapping at the wrap width makes them (a
/// RowWrapper): every row of a line is as full as wrapping makes it, and
/// only a line's last row may be short, however long the line.
///
/// The index holds blocks, what a view scrolls by: a line of at most
/// LongLine characters is one block, and is cut into its rows only when
/// shown (rowsOf); a longer line is cut into rows as it arrives, each row a
/// block, so that no block is ever longer than a row of it. Appending costs
/// in proportion to what is appended.
///
/// The characters live in storage of the model's own (TextStorage), read
/// through text(): a view, valid until the next change.
///
/// Positions are character (UTF-16 code unit) offsets into text(). Blocks and
/// the selection, which must survive a trim, are kept as stream positions: a
/// position plus origin(), which a trim moves forward by what it dropped.
class TranscriptText final : public QObject
{
    Q_OBJECT

public:
    /// The most characters the transcript holds.
    static constexpr qsizetype MaxLength = 4'194'304;
    static constexpr qsizetype MaxRowLength = RowWrapper::MaxRowLength;
    static constexpr int TabColumns = RowWrapper::TabColumns;
    using Advance = RowWrapper::Advance;

    /// maxLength is the bound; a trim keeps at most trimmedLength().
    explicit TranscriptText(qsizetype maxLength = MaxLength, QObject *parent = nullptr);
    ~TranscriptText() override;
    Q_DISABLE_COPY_MOVE(TranscriptText)

    /// The text as it is now; a reader that keeps it across a change keeps
    /// a copy (toString()).
    [[nodiscard]] QStringView text() const { return m_store.text(); }
    [[nodiscard]] qsizetype length() const { return m_store.size(); }
    [[nodiscard]] qsizetype maxLength() const { return m_maxLength; }
    /// What a trim keeps at the most, three quarters of the bound, so that
    /// trims come in batches.
    [[nodiscard]] qsizetype trimmedLength() const { return m_maxLength / 4 * 3; }
    /// Replaces the whole text; an empty text empties it.
    void setText(QStringView text);
    /// Adds the text at the end, exactly as given.
    void append(QStringView text);
    /// A write straight into the storage: room for `room` characters behind
    /// the text (TextWriter::roomFor), which stays as it is until
    /// commitWrite(). Nothing else may change the text in between.
    [[nodiscard]] TextWriter beginWrite(qsizetype room);
    /// Ends the write begun by beginWrite(): the first `keep` characters
    /// written stay, the rest is dropped. The same as append() of those
    /// characters, but for the search for line feeds: the writer noted them.
    void commitWrite(const TextWriter &out, qsizetype keep);
    /// The stream position of the first character of text().
    [[nodiscard]] qsizetype origin() const { return m_origin; }

    /// Rows wrap as RowWrapper::setWidth says; the whole text is indexed
    /// again.
    void setWrapWidth(int width, Advance advance = {}, int tabStop = TabColumns);
    [[nodiscard]] int wrapWidth() const { return m_wrapper.width(); }

    /// Lines longer than this are cut into rows as they arrive.
    static constexpr qsizetype LongLine = 1024;

    [[nodiscard]] qsizetype blockCount() const { return static_cast<qsizetype>(m_blocks.size()); }
    [[nodiscard]] qsizetype blockStart(qsizetype block) const { return m_blocks[index(block)] - m_origin; }
    /// Where the next block starts (the line break is part of a line's last block).
    [[nodiscard]] qsizetype blockEnd(qsizetype block) const;
    /// The stream position of a block's start: stays the same across trims.
    [[nodiscard]] qsizetype blockStreamStart(qsizetype block) const { return m_blocks[index(block)]; }
    /// The block holding the character at position; length() is in the last block.
    [[nodiscard]] qsizetype blockOf(qsizetype position) const;

    /// A row: from its start to where the next one starts (a line's last row
    /// holds its line break).
    struct Row
    {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    /// The rows of a block, top to bottom.
    [[nodiscard]] std::vector<Row> rowsOf(qsizetype block) const;

    /// What the row shows: its characters as ShownCharacters::shownAs draws
    /// them, without CRs and without the line break.
    [[nodiscard]] QString rowText(Row row) const;
    /// The position of the character shown at `offset` in rowText(row); an
    /// offset past the shown text gives the end of the row's shown part.
    [[nodiscard]] qsizetype positionInRow(Row row, qsizetype offset) const;
    /// The offset in rowText(row) at which the character at position is shown.
    [[nodiscard]] qsizetype offsetInRow(Row row, qsizetype position) const;

    /// The text from `from` to `to` as a user copies it (ShownCharacters::copiedText).
    [[nodiscard]] QString copiedText(qsizetype from, qsizetype to) const;
    /// The word (or run of blanks, or of other signs) around position.
    [[nodiscard]] std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;
    /// The line around position, without its line break.
    [[nodiscard]] std::pair<qsizetype, qsizetype> lineAt(qsizetype position) const;

    /// The selection, from its anchor (where it began) to its active end
    /// (where the mouse is), as stream positions; equal when nothing is
    /// selected. It stays on its characters while text arrives; a trim cuts
    /// off what it held of the dropped text, and a replaced text has none.
    [[nodiscard]] qsizetype selectionAnchor() const { return m_anchor; }
    [[nodiscard]] qsizetype selectionActive() const { return m_active; }
    /// The same as positions in text(), start <= end.
    [[nodiscard]] qsizetype selectionStart() const { return std::min(m_anchor, m_active) - m_origin; }
    [[nodiscard]] qsizetype selectionEnd() const { return std::max(m_anchor, m_active) - m_origin; }
    [[nodiscard]] bool hasSelection() const { return m_anchor != m_active; }
    /// What is selected, as a user copies it.
    [[nodiscard]] QString selectedText() const { return copiedText(selectionStart(), selectionEnd()); }
    /// Selects from anchor to active, stream positions clamped to the text.
    void setStreamSelection(qsizetype anchor, qsizetype active);
    /// Selects from anchor to active, positions in text() clamped to it.
    void setSelection(qsizetype anchor, qsizetype active);
    void clearSelection() { setStreamSelection(m_origin, m_origin); }

    /// Offsets as assistive technology counts characters; made on first use
    /// and kept up to date from then on, before any signal tells of a change.
    [[nodiscard]] const CharacterOffsets &characterOffsets() const;

Q_SIGNALS:
    /// `count` characters were added at the end and now start at `position`;
    /// older lines dropped to stay bounded come as trimmed() before this.
    void appended(qsizetype position, qsizetype count);
    /// The whole text is about to be replaced: text() is still the old
    /// one, for whoever needs some of it to keep (a copy of their own).
    void aboutToBeReplaced();
    /// The whole text was replaced, by setText or by an append longer than
    /// the bound.
    void replaced();
    /// The oldest `characters` characters and `blocks` blocks were dropped.
    void trimmed(qsizetype characters, qsizetype blocks);
    /// The blocks and rows were made again for a new wrap width.
    void rowsChanged();
    /// What is selected changed; moving an empty selection is no change.
    void selectionChanged();

private:
    [[nodiscard]] static std::size_t index(qsizetype block) { return static_cast<std::size_t>(block); }
    void replaceWith(QStringView text);
    void reindex();
    void indexFrom(qsizetype from);
    void indexLines(qsizetype from, const std::vector<qsizetype> &lineFeeds, qsizetype bias);
    void indexLine(qsizetype from, qsizetype lineEnd, bool closed);
    [[nodiscard]] qsizetype blockSize() const { return m_maxLength / 2 * 5; }
    void afterAppend(qsizetype count);
    [[nodiscard]] qsizetype trimCut() const;
    void clipSelection();
    bool trimToBound();

    TextStorage m_store;
    qsizetype m_maxLength;
    std::vector<qsizetype> m_lineFeeds; // those of the write under way, kept for the next
    qsizetype m_origin = 0;
    std::vector<qsizetype> m_blocks; // stream positions of block starts
    qsizetype m_lastLineStart = 0;   // where the last line starts, as a position
    RowWrapper m_wrapper;
    qsizetype m_anchor = 0; // stream positions; equal when nothing is selected
    qsizetype m_active = 0;
    mutable std::unique_ptr<CharacterOffsets> m_offsets;
};
