#include "TranscriptLayout.h"

#include "AsciiOrHangul.h"
#include "HangulSyllables.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Heights of blocks near the end are kept so that a flood of appends does not
// lay out the same rows again and again; the cache only ever holds a few screens.
constexpr std::size_t MaxCachedHeights = 4096;
// The shapes kept: a few screens of rows of the longest kind, so that their
// layouts stay a few megabytes at most.
constexpr qsizetype MaxShapedCharacters = 128 * 1024;
// Widths go to the text model in 1/64 pixel, the unit Qt's text layout counts in.
constexpr qreal WidthUnits = 64;
// A quarter of the font's height between rows: Hangul fills its em square,
// so rows need more room than Latin text to read apart; about what CJK
// typesetting gives a line. Never less than two pixels.
constexpr qreal LeadingShare = 0.25;
constexpr qreal MinLeading = 2;

int inWidthUnits(qreal width)
{
    return static_cast<int>(std::lround(width * WidthUnits));
}

// What the model wraps at: no wider than the line.
int wrapWidth(qreal lineWidth)
{
    return static_cast<int>(std::floor(lineWidth * WidthUnits));
}

} // namespace

// Whole pixels, so that at scale 1 every row starts on a pixel of its own.
qreal TranscriptLayout::leading(const QFont &font)
{
    return std::max(MinLeading, std::round(QFontMetricsF(font).height() * LeadingShare));
}

TranscriptLayout::TranscriptLayout(TranscriptText &model)
    : m_model(model)
{
}

TranscriptLayout::~TranscriptLayout() = default;

qreal TranscriptLayout::lineWidth() const
{
    return std::max<qreal>(1, m_viewportSize.width() - 2 * HorizontalMargin);
}

void TranscriptLayout::setFont(const QFont &font)
{
    m_font = font;
    rewrap();
}

void TranscriptLayout::forgetShapes() const
{
    m_shaped.clear();
    m_shapedCharacters = 0;
}

// The whole text is indexed again, so only for a new font or a new width.
void TranscriptLayout::setViewportSize(QSizeF size)
{
    m_viewportSize = size;
    if (lineWidth() != m_shapesWidth) {
        forgetShapes();
        m_shapesWidth = lineWidth();
    }
    if (wrapWidth(lineWidth()) != m_model.wrapWidth())
        rewrap();
}

// The model wraps by the widths this font gives each character, so that a row
// is exactly as full as it can be drawn in the box.
void TranscriptLayout::rewrap()
{
    forgetShapes();
    m_standIns = ScriptStandIns(m_font);
    const QFontMetricsF metrics(m_font);
    m_tabStop = metrics.horizontalAdvance(u' ') * TranscriptText::TabColumns;
    m_leading = leading(m_font);
    m_plainRowHeight = 0;
    if (metrics.inFont(u'A') && metrics.inFont(QChar(HangulSyllables::First))) {
        QTextLayout sample(u"Ag가"_s, m_font);
        sample.beginLayout();
        const QTextLine line = sample.createLine();
        sample.endLayout();
        m_plainRowHeight = line.height() + m_leading;
    }
    m_model.setWrapWidth(
        wrapWidth(lineWidth()),
        [metrics, standIns = m_standIns](QStringView shown) {
            return inWidthUnits(metrics.horizontalAdvance(standIns.drawable(shown)));
        },
        inWidthUnits(m_tabStop));
}

qreal TranscriptLayout::layoutRow(Row row, QTextLayout &layout) const
{
    return layoutRow(m_model.rowText(row), layout);
}

qreal TranscriptLayout::layoutRow(const QString &shown, QTextLayout &layout) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(m_tabStop);
    layout.setText(m_standIns.drawable(shown));
    layout.setFont(m_font);
    layout.setTextOption(option);

    // A pixel more than the model wraps at, against rounding; a row wraps
    // again only where a font's shaping makes it wider than its characters.
    const qreal width = lineWidth() + 1;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height() + m_leading;
    }
    layout.endLayout();
    return height;
}

// Rows with the same text have the same shape: a flood of one line repeated
// is shaped once, and a paint shapes only rows it has not met before.
const TranscriptLayout::ShapedRow &TranscriptLayout::shapedRow(const QString &shown) const
{
    if (const auto it = m_shaped.find(shown); it != m_shaped.end())
        return it->second;
    if (m_shapedCharacters + shown.size() > MaxShapedCharacters)
        forgetShapes();
    ShapedRow shaped{std::make_unique<QTextLayout>(), 0};
    shaped.height = layoutRow(shown, *shaped.layout);
    ++m_rowsShaped;
    m_shapedCharacters += shown.size();
    return m_shaped.emplace(shown, std::move(shaped)).first->second;
}

qreal TranscriptLayout::rowHeight(Row row) const
{
    const QString shown = m_model.rowText(row);
    if (isPlainRow(shown))
        return m_plainRowHeight;
    return shapedRow(shown).height;
}

qreal TranscriptLayout::blockHeight(qsizetype block) const
{
    const qreal width = lineWidth();
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const qsizetype start = m_model.blockStreamStart(block);
    const qsizetype end = m_model.origin() + m_model.blockEnd(block);
    if (const auto it = m_heights.find(start); it != m_heights.end() && it->second.end == end)
        return it->second.height;

    qreal height = 0;
    for (const Row &row : m_model.rowsOf(block))
        height += rowHeight(row);
    if (m_heights.size() >= MaxCachedHeights)
        m_heights.clear();
    m_heights[start] = CachedHeight{end, height};
    return height;
}

// A row of printable ASCII and Hangul syllables only, in a font that has both:
// exactly one line of the font's own height, as the model measured it.
bool TranscriptLayout::isPlainRow(QStringView shown) const
{
    return m_plainRowHeight > 0 && AsciiOrHangul::containsAll(shown);
}

// Lays out rows as the lines of one layout; false if the layout would not
// cut them where the model did.
bool TranscriptLayout::layoutPlainRows(const std::vector<QString> &texts, QTextLayout &layout) const
{
    QString text;
    for (const QString &row : texts)
        text += row;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setText(text);
    layout.setFont(m_font);
    layout.setTextOption(option);
    layout.beginLayout();
    int start = 0;
    bool asCut = true;
    qreal y = 0;
    for (const QString &row : texts) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setNumColumns(static_cast<int>(row.size()));
        line.setPosition(QPointF(0, y));
        y += m_plainRowHeight;
        asCut = asCut && line.textStart() == start && line.textLength() == row.size();
        start += static_cast<int>(row.size());
    }
    layout.endLayout();
    return asCut && layout.lineCount() == static_cast<int>(texts.size());
}

// The plain rows of a block in one layout, each row a line of it; others
// each in a layout of its own.
void TranscriptLayout::layOutBlock(qsizetype block, qreal y, const Draw &draw) const
{
    const std::vector<Row> rows = m_model.rowsOf(block);
    std::vector<QString> texts;
    texts.reserve(rows.size());
    bool plain = true;
    for (const Row &row : rows) {
        texts.push_back(m_model.rowText(row));
        plain = plain && isPlainRow(texts.back());
    }
    QTextLayout together;
    if (plain && layoutPlainRows(texts, together)) {
        std::vector<LaidOutRow> laidOut;
        laidOut.reserve(rows.size());
        int offset = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            laidOut.push_back(LaidOutRow{rows[i], offset});
            offset += static_cast<int>(texts[i].size());
        }
        draw(together, QPointF(HorizontalMargin, y), laidOut);
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Drawn before the next row is shaped, which may drop what is kept.
        const ShapedRow &shaped = shapedRow(texts[i]);
        const LaidOutRow laidOut{rows[i], 0};
        draw(*shaped.layout, QPointF(HorizontalMargin, y), std::span(&laidOut, 1));
        y += shaped.height;
    }
}

std::pair<qsizetype, qreal> TranscriptLayout::stackBlocks(qsizetype from, int step, qreal height,
                                                          const std::function<void(qsizetype)> &visit) const
{
    qsizetype last = from;
    qreal filled = 0;
    for (qsizetype block = from; block >= 0 && block < m_model.blockCount() && filled < height; block += step) {
        filled += blockHeight(block);
        last = block;
        if (visit)
            visit(block);
    }
    return {last, filled};
}

// Finding it lays out only the rows of the last screen.
qsizetype TranscriptLayout::lastTop() const
{
    const qreal viewHeight = m_viewportSize.height();
    const auto [top, filled] = stackBlocks(m_model.blockCount() - 1, -1, viewHeight);
    return filled >= viewHeight ? top : 0;
}

std::optional<qsizetype> TranscriptLayout::topShowing(qsizetype block, qsizetype top, qsizetype maximum) const
{
    if (block < top)
        return block;
    if (top >= maximum)
        return std::nullopt; // at the end: everything from the maximum down is in view

    const qreal viewHeight = m_viewportSize.height();
    const auto [lastInView, bottom] = stackBlocks(top, +1, viewHeight);
    if (block < lastInView || (block == lastInView && bottom <= viewHeight))
        return std::nullopt;
    // The block at the bottom edge: as many blocks above it as fit.
    const qreal room = viewHeight - blockHeight(block);
    qsizetype newTop = block;
    if (block > 0 && room > 0) {
        const auto [first, filled] = stackBlocks(block - 1, -1, room);
        newTop = filled > room ? first + 1 : first;
    }
    return std::min(newTop, maximum);
}

std::vector<TranscriptLayout::PlacedBlock> TranscriptLayout::blocksInView(Scroll scroll) const
{
    const qreal viewHeight = m_viewportSize.height();
    std::vector<qsizetype> blocks;
    const auto collect = [&blocks](qsizetype block) { blocks.push_back(block); };
    qreal y = 0;
    if (scroll.atEnd) {
        // The last row at the bottom edge, unless the text is shorter.
        const qreal filled = stackBlocks(m_model.blockCount() - 1, -1, viewHeight, collect).second;
        std::reverse(blocks.begin(), blocks.end());
        y = filled >= viewHeight ? viewHeight - filled : 0;
    } else {
        stackBlocks(scroll.top, +1, viewHeight, collect);
    }
    std::vector<PlacedBlock> placed;
    placed.reserve(blocks.size());
    for (const qsizetype block : blocks) {
        placed.push_back(PlacedBlock{block, y});
        y += blockHeight(block);
    }
    return placed;
}

TranscriptLayout::PlacedRow TranscriptLayout::rowAt(PlacedBlock placed, qreal y) const
{
    const std::vector<Row> rows = m_model.rowsOf(placed.block);
    PlacedRow at{rows.back(), placed.y};
    for (const Row &row : rows) {
        const qreal height = rowHeight(row);
        if (y < at.y + height) {
            at.row = row;
            break;
        }
        at.y += height;
    }
    return at;
}

qsizetype TranscriptLayout::positionAt(QPointF point, Scroll scroll) const
{
    const std::vector<PlacedBlock> blocks = blocksInView(scroll);
    if (blocks.empty())
        return 0;
    const PlacedBlock *hit = &blocks.back();
    for (const PlacedBlock &placed : blocks) {
        if (point.y() < placed.y + blockHeight(placed.block)) {
            hit = &placed;
            break;
        }
    }
    const bool below = point.y() >= hit->y + blockHeight(hit->block);
    if (below && hit->block == m_model.blockCount() - 1)
        return m_model.length();
    const PlacedRow row = rowAt(*hit, point.y());
    QTextLayout layout;
    layoutRow(row.row, layout);
    const qreal inRow = point.y() - row.y;
    QTextLine line = layout.lineAt(0);
    for (int i = 0; i < layout.lineCount(); ++i) {
        if (inRow >= layout.lineAt(i).y())
            line = layout.lineAt(i);
    }
    const int offset = line.xToCursor(point.x() - HorizontalMargin, QTextLine::CursorBetweenCharacters);
    return m_model.positionInRow(row.row, offset);
}

std::optional<QPointF> TranscriptLayout::pointOf(qsizetype position, Scroll scroll) const
{
    const std::vector<PlacedBlock> blocks = blocksInView(scroll);
    const qsizetype block = m_model.blockOf(position);
    const auto placed = std::find_if(blocks.begin(), blocks.end(), [block](const PlacedBlock &candidate) {
        return candidate.block == block;
    });
    if (placed == blocks.end())
        return std::nullopt;
    const std::vector<Row> rows = m_model.rowsOf(block);
    PlacedRow at{{}, placed->y};
    std::size_t i = 0;
    for (; i + 1 < rows.size() && position >= rows[i].end; ++i)
        at.y += rowHeight(rows[i]);
    at.row = rows[i];
    QTextLayout layout;
    layoutRow(at.row, layout);
    const auto offset = static_cast<int>(m_model.offsetInRow(at.row, position));
    QTextLine line = layout.lineForTextPosition(offset);
    if (!line.isValid())
        line = layout.lineAt(layout.lineCount() - 1);
    return QPointF(HorizontalMargin + line.cursorToX(offset), at.y + line.y());
}
