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
/// Indexes it into rows as word wrapping at the wrap width makes them: every
/// row of a line is as full as wrapping makes it, only a line's last row may
/// be short, and appending costs in proportion to what is appended.
///
/// Positions are character (UTF-16 code unit) offsets into text(). Rows and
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

    [[nodiscard]] qsizetype rowCount() const { return static_cast<qsizetype>(m_rows.size()); }
    [[nodiscard]] qsizetype rowStart(qsizetype row) const { return m_rows[index(row)] - m_origin; }
    /// Where the next row starts (the line break is part of a line's last row).
    [[nodiscard]] qsizetype rowEnd(qsizetype row) const;
    /// The stream position of a row's start: stays the same across trims.
    [[nodiscard]] qsizetype rowStreamStart(qsizetype row) const { return m_rows[index(row)]; }
    /// The row holding the character at position; length() is in the last row.
    [[nodiscard]] qsizetype rowOf(qsizetype position) const;

    /// What the row shows: its characters as ShownCharacters::shownAs draws
    /// them, without CRs and without the line break.
    [[nodiscard]] QString rowText(qsizetype row) const;
    /// The position of the character shown at `offset` in rowText(row); an
    /// offset past the shown text gives the end of the row's shown part.
    [[nodiscard]] qsizetype positionInRow(qsizetype row, qsizetype offset) const;
    /// The offset in rowText(row) at which the character at position is shown.
    [[nodiscard]] qsizetype offsetInRow(qsizetype row, qsizetype position) const;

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
    /// The oldest `characters` characters and `rows` rows were dropped.
    void trimmed(qsizetype characters, qsizetype rows);
    /// The rows were made again for a new wrap width.
    void rowsChanged();

private:
    [[nodiscard]] static std::size_t index(qsizetype row) { return static_cast<std::size_t>(row); }
    void replaceWith(QStringView text);
    void reindex();
    void indexFrom(qsizetype from);
    void wrapLine(qsizetype start, qsizetype lineEnd, bool closed);
    enum class Scan { Fits, Overflows, Unsure };
    [[nodiscard]] Scan scanRowQuickly(qsizetype rowStart, qsizetype lineEnd, qsizetype &overflow,
                                      qsizetype &lastBreak) const;
    [[nodiscard]] Scan scanRow(qsizetype rowStart, qsizetype lineEnd, bool closed, qsizetype &overflow,
                               qsizetype &lastBreak);
    [[nodiscard]] qsizetype breakAt(qsizetype rowStart, qsizetype overflow, qsizetype lastBreak,
                                    qsizetype lineEnd) const;
    [[nodiscard]] int advanceOf(char32_t c, bool &wide);
    [[nodiscard]] qsizetype trimCut() const;
    void trimToBound();

    QString m_text;
    qsizetype m_maxLength;
    qsizetype m_origin = 0;
    std::vector<qsizetype> m_rows; // stream positions of row starts
    int m_width = DefaultColumns;
    int m_tabStop = TabColumns;
    Advance m_advance;
    // Advances already known, with the lowest bit telling a wide character;
    // -1 where not yet asked. Characters outside the BMP are kept apart.
    std::vector<int> m_advances;
    // The same for the quick scan: the advance, or Unknown for a character
    // not measured yet, a tab or a surrogate, which the full scan handles.
    static constexpr quint16 Unknown = 0xFFFF;
    std::vector<quint16> m_quickAdvances;
    // Of every printable ASCII character, and of every Hangul syllable; 0
    // where they differ, as in a font that is not fixed-pitch.
    int m_asciiAdvance = 0;
    int m_hangulAdvance = 0;
    std::unordered_map<char32_t, int> m_otherAdvances;
};
