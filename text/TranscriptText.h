#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

/// The transcript's text and its rows, without any widget.
///
/// Holds the exact transcript string (CR LF and lone CR kept as they are),
/// never more than the bound: the oldest whole lines are dropped in batches.
/// Cuts it into rows as word wrapping at the wrap width makes them: every
/// row of a line is as full as wrapping makes it, and only a line's last row
/// may be short, however long the line.
///
/// The index holds blocks, what a view scrolls by: a line of at most
/// LongLine characters is one block, and is cut into its rows only when
/// shown (rowsOf); a longer line is cut into rows as it arrives, each row a
/// block, so that no block is ever longer than a row of it. Appending costs
/// in proportion to what is appended.
///
/// Positions are character (UTF-16 code unit) offsets into text(). Blocks and
/// selections that must survive a trim are kept as stream positions: a
/// position plus origin(), which a trim moves forward by what it dropped.
class TranscriptText final : public QObject
{
    Q_OBJECT

public:
    /// The most characters the transcript holds.
    static constexpr qsizetype MaxLength = 4'194'304;
    /// The most code units one row holds; only a run of characters that take
    /// no room (combining marks, say) makes a row this long.
    static constexpr qsizetype MaxRowLength = 1024;
    /// The wrap width until setWrapWidth: this many cells.
    static constexpr int DefaultColumns = 80;
    static constexpr int TabColumns = 8;

    /// How wide a shown character (see ShownCharacters::shownAs) is, in the
    /// units of the wrap width; never asked for characters that take no room.
    using Advance = std::function<int(QStringView shown)>;

    /// maxLength is the bound; a trim keeps at most three quarters of it.
    explicit TranscriptText(qsizetype maxLength = MaxLength, QObject *parent = nullptr);
    ~TranscriptText() override;
    Q_DISABLE_COPY_MOVE(TranscriptText)

    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] qsizetype length() const { return m_text.size(); }
    [[nodiscard]] qsizetype maxLength() const { return m_maxLength; }
    [[nodiscard]] qsizetype trimmedLength() const { return m_maxLength / 4 * 3; }
    /// Replaces the whole text; an empty text empties it.
    void setText(QStringView text);
    /// Adds the text at the end, exactly as given.
    void append(QStringView text);
    /// The stream position of the first character of text().
    [[nodiscard]] qsizetype origin() const { return m_origin; }

    /// Rows wrap at `width` units; `advance` gives each character's width in
    /// those units (by default one cell, two for wide characters), and a tab
    /// reaches the next multiple of `tabStop` from the row's start.
    /// The whole text is indexed again when any of them changes.
    void setWrapWidth(int width, Advance advance = {}, int tabStop = TabColumns);
    [[nodiscard]] int wrapWidth() const { return m_width; }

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
    /// Every row of the text; for checks, as it wraps the whole text.
    [[nodiscard]] std::vector<Row> rows() const;

    /// What the row shows: its characters as ShownCharacters::shownAs draws
    /// them, without CRs and without the line break.
    [[nodiscard]] QString rowText(Row row) const;
    /// The position of the character shown at `offset` in rowText(row); an
    /// offset past the shown text gives the end of the row's shown part.
    [[nodiscard]] qsizetype positionInRow(Row row, qsizetype offset) const;
    /// The offset in rowText(row) at which the character at position is shown.
    [[nodiscard]] qsizetype offsetInRow(Row row, qsizetype position) const;

    /// The text from `from` to `to` as a user copies it: line breaks as LF,
    /// lone CRs left out, every other character as it is.
    [[nodiscard]] QString plainText(qsizetype from, qsizetype to) const;
    /// The word (or run of blanks, or of other signs) around position.
    [[nodiscard]] std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;
    /// The line around position, without its line break.
    [[nodiscard]] std::pair<qsizetype, qsizetype> lineAt(qsizetype position) const;

Q_SIGNALS:
    /// `count` characters were added at the end and now start at `position`;
    /// older lines dropped to stay bounded come as trimmed() before this.
    void appended(qsizetype position, qsizetype count);
    /// The whole text was replaced, by setText or by an append longer than
    /// the bound; `previous` is what it was before.
    void replaced(const QString &previous);
    /// The oldest `characters` characters and `blocks` blocks were dropped.
    void trimmed(qsizetype characters, qsizetype blocks);
    /// The blocks and rows were made again for a new wrap width.
    void rowsChanged();

private:
    [[nodiscard]] static std::size_t index(qsizetype block) { return static_cast<std::size_t>(block); }
    void replaceWith(QStringView text);
    void reindex();
    void indexFrom(qsizetype from);
    // Appends to `starts` the stream positions of the rows after the first
    // of the line [start, lineEnd), start being a row start.
    void wrapLine(qsizetype start, qsizetype lineEnd, bool closed, std::vector<qsizetype> &starts) const;
    enum class Scan { Fits, Overflows, Unsure };
    [[nodiscard]] Scan scanRowQuickly(qsizetype rowStart, qsizetype lineEnd, qsizetype &overflow,
                                      qsizetype &lastBreak) const;
    [[nodiscard]] Scan scanRow(qsizetype rowStart, qsizetype lineEnd, bool closed, qsizetype &overflow,
                               qsizetype &lastBreak) const;
    [[nodiscard]] qsizetype breakAt(qsizetype rowStart, qsizetype overflow, qsizetype lastBreak,
                                    qsizetype lineEnd) const;
    [[nodiscard]] int advanceOf(char32_t c, bool &wide) const;
    [[nodiscard]] qsizetype trimCut() const;
    void trimToBound();

    QString m_text;
    qsizetype m_maxLength;
    qsizetype m_origin = 0;
    std::vector<qsizetype> m_blocks; // stream positions of block starts
    qsizetype m_lastLineStart = 0;   // where the last line starts, as a position
    int m_width = DefaultColumns;
    int m_tabStop = TabColumns;
    Advance m_advance;
    // Advances already known, with the lowest bit telling a wide character;
    // -1 where not yet asked. Characters outside the BMP are kept apart.
    mutable std::vector<int> m_advances;
    mutable std::unordered_map<char32_t, int> m_otherAdvances;
    // The same for the quick scan: the advance, or Unknown for a character
    // not measured yet, a tab or a surrogate, which the full scan handles.
    static constexpr quint16 Unknown = 0xFFFF;
    mutable std::vector<quint16> m_quickAdvances;
    // Of every printable ASCII character, and of every Hangul syllable; 0
    // where they differ, as in a font that is not fixed-pitch.
    int m_asciiAdvance = 0;
    int m_hangulAdvance = 0;
};
