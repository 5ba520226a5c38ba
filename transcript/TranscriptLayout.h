#pragma once

#include "ScriptStandIns.h"
#include "TranscriptText.h"

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class QTextLayout;

/// Where the rows of a TranscriptText go in a viewport: lays out the rows of
/// the blocks asked for, keeps the heights of blocks, stacks blocks into the
/// viewport, and maps points of it to character positions and back. It has
/// the model cut rows at the width its font gives each character.
///
/// No widget: whoever shows it hands it the font, the viewport's size and
/// which blocks are scrolled into view. Only blocks in or next to the view
/// are ever laid out.
class TranscriptLayout final
{
public:
    using Row = TranscriptText::Row;

    /// Which blocks are in view: from `top` down, or, at the end, the last
    /// ones with the last row at the bottom edge (unless the text is shorter).
    struct Scroll
    {
        qsizetype top = 0;
        bool atEnd = false;
    };
    struct PlacedBlock
    {
        qsizetype block = 0;
        qreal y = 0; // of its top
    };
    /// A row drawn by a text layout, from `offset` in the layout's text on.
    struct LaidOutRow
    {
        Row row;
        int offset = 0;
    };
    /// Draws a text layout at a point of the viewport; it holds the rows given.
    using Draw = std::function<void(const QTextLayout &, QPointF at, std::span<const LaidOutRow> rows)>;

    /// Between the viewport's edges and the text.
    static constexpr qreal HorizontalMargin = 3;

    /// The room below each line of text in `font`, in whole pixels: without
    /// it the strokes of Hangul in one row touch those of the next.
    [[nodiscard]] static qreal leading(const QFont &font);

    explicit TranscriptLayout(TranscriptText &model);
    ~TranscriptLayout();
    Q_DISABLE_COPY_MOVE(TranscriptLayout)

    /// A new font: the model cuts its rows again.
    void setFont(const QFont &font);
    /// A new width has the model cut its rows again.
    void setViewportSize(QSizeF size);
    /// Drops the heights kept: the rows changed.
    void forgetHeights() { m_heights.clear(); }
    /// How many rows have been shaped (laid out by a QTextLayout of their
    /// own) so far: a row is shaped once for its height and its drawing, and
    /// again only after a new font or width, or once the shapes kept reach
    /// their bound.
    [[nodiscard]] qsizetype rowsShaped() const { return m_rowsShaped; }

    [[nodiscard]] qreal blockHeight(qsizetype block) const;
    /// The top block when the last row sits at the bottom edge; 0 when all fits.
    [[nodiscard]] qsizetype lastTop() const;
    /// The top that brings the whole block into view, scrolling from `top`
    /// (at most `maximum`) as little as it can; none if it is in view.
    [[nodiscard]] std::optional<qsizetype> topShowing(qsizetype block, qsizetype top, qsizetype maximum) const;
    /// The blocks in view, top to bottom.
    [[nodiscard]] std::vector<PlacedBlock> blocksInView(Scroll scroll) const;

    /// The character position under a point; above the rows in view the first
    /// of them, below them the end.
    [[nodiscard]] qsizetype positionAt(QPointF point, Scroll scroll) const;
    /// Where the caret before the character at position would stand: the top
    /// of its line; none if its block is not in view (the top block may be
    /// only partly in view, its first rows above the edge).
    [[nodiscard]] std::optional<QPointF> pointOf(qsizetype position, Scroll scroll) const;

    /// Lays out a block's rows with its top at y and hands each layout to draw.
    void layOutBlock(qsizetype block, qreal y, const Draw &draw) const;

private:
    struct CachedHeight
    {
        qsizetype end = 0;
        qreal height = 0;
    };
    /// A row laid out on its own, kept by what it shows.
    struct ShapedRow
    {
        std::unique_ptr<QTextLayout> layout;
        qreal height = 0;
    };
    struct TextHash
    {
        std::size_t operator()(const QString &text) const noexcept { return qHash(text); }
    };
    /// A row in view, with the y of its top.
    struct PlacedRow
    {
        Row row;
        qreal y = 0;
    };

    [[nodiscard]] qreal lineWidth() const;
    void rewrap();
    qreal layoutRow(Row row, QTextLayout &layout) const;
    qreal layoutRow(const QString &shown, QTextLayout &layout) const;
    [[nodiscard]] const ShapedRow &shapedRow(const QString &shown) const;
    void forgetShapes() const;
    [[nodiscard]] qreal rowHeight(Row row) const;
    [[nodiscard]] bool isPlainRow(QStringView shown) const;
    bool layoutPlainRows(const std::vector<QString> &texts, QTextLayout &layout) const;
    /// Walks blocks from `from` by `step` (+1 or -1), handing each to `visit`,
    /// until they fill `height`; returns the last block walked and what they fill.
    std::pair<qsizetype, qreal> stackBlocks(qsizetype from, int step, qreal height,
                                            const std::function<void(qsizetype)> &visit = {}) const;
    /// The row of a placed block at y, the last if y is below them all.
    [[nodiscard]] PlacedRow rowAt(PlacedBlock placed, qreal y) const;

    TranscriptText &m_model;
    QFont m_font;
    ScriptStandIns m_standIns;
    QSizeF m_viewportSize;
    mutable std::unordered_map<qsizetype, CachedHeight> m_heights; // by block stream start
    mutable qreal m_heightsWidth = -1;
    // Rows that are not plain, shaped once for both their height and their
    // drawing: shaping a run of many combining marks takes milliseconds, and
    // a flood of them would otherwise shape the last screen on every paint.
    mutable std::unordered_map<QString, ShapedRow, TextHash> m_shaped;
    mutable qsizetype m_shapedCharacters = 0;
    mutable qsizetype m_rowsShaped = 0;
    qreal m_shapesWidth = -1;
    qreal m_tabStop = 0;
    qreal m_leading = 0;
    qreal m_plainRowHeight = 0; // of a row that isPlainRow, leading included; 0 if the font lacks Hangul
};
