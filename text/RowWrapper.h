#pragma once

#include <QStringView>

#include <functional>
#include <unordered_map>
#include <vector>

/// Greedy word wrapping of the transcript's lines into rows at a wrap width:
/// a row takes characters until the next one would not fit, and then ends at
/// the last place where a row may start. Knows nothing of where the text is
/// kept; TranscriptText asks it for the row starts of one line at a time.
class RowWrapper final
{
public:
    /// The most code units one row holds; only a run of characters that take
    /// no room (combining marks, say) makes a row this long.
    static constexpr qsizetype MaxRowLength = 1024;
    /// The width until setWidth: this many cells.
    static constexpr int DefaultColumns = 80;
    /// Where tabs stop, in cells: every TabColumns from a row's start.
    static constexpr int TabColumns = 8;

    /// How wide a shown character (see ShownCharacters::shownAs) is, in the
    /// units of the wrap width; never asked for characters that take no room.
    using Advance = std::function<int(QStringView shown)>;

    RowWrapper();

    /// Rows wrap at `width` units; `advance` gives each character's width in
    /// those units (by default one cell, two for wide characters), and a tab
    /// reaches the next multiple of `tabStop` from the row's start.
    void setWidth(int width, Advance advance = {}, int tabStop = TabColumns);
    [[nodiscard]] int width() const { return m_width; }

    /// Appends to `starts` the positions of the rows after the first of the
    /// line [start, lineEnd) of `text`, start being a row start, each moved by
    /// `bias`. closed: the line ends at an LF at lineEnd; else more of it may
    /// still come.
    void wrapLine(QStringView text, qsizetype start, qsizetype lineEnd, bool closed, qsizetype bias,
                  std::vector<qsizetype> &starts) const;

private:
    enum class Scan { Fits, Overflows, Unsure };
    // How a scan of one row ended: where the first character that does not
    // fit stands, and the last place before it where the row may end (-1
    // for none), when it overflows.
    struct RowScan
    {
        Scan scan = Scan::Fits;
        qsizetype overflow = -1;
        qsizetype lastBreak = -1;
    };
    struct Measured
    {
        int advance = 0;
        bool wide = false;
    };

    [[nodiscard]] RowScan scanRowQuickly(QStringView text, qsizetype rowStart, qsizetype lineEnd) const;
    [[nodiscard]] RowScan scanRow(QStringView text, qsizetype rowStart, qsizetype lineEnd, bool closed) const;
    [[nodiscard]] static qsizetype breakAt(QStringView text, qsizetype rowStart, const RowScan &scan,
                                           qsizetype lineEnd);
    [[nodiscard]] Measured measure(char32_t c) const;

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
