#include "TranscriptView.h"

#include "HangulSyllables.h"
#include "SelectionGesture.h"
#include "ShownCharacters.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Heights of blocks near the end are kept so that a flood of appends does not
// lay out the same rows again and again; the cache only ever holds a few screens.
constexpr std::size_t MaxCachedHeights = 4096;
// A flood of appends repaints at about the screen's rate, not once per append.
constexpr int MinRangeUpdateIntervalMs = 16;
constexpr qreal HorizontalMargin = 3;
// Widths go to the text model in 1/64 pixel, the unit Qt's text layout counts in.
constexpr qreal WidthUnits = 64;

} // namespace

TranscriptView::TranscriptView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_rangeUpdates(MinRangeUpdateIntervalMs, [this] { updateRange(); })
    , m_gesture(new SelectionGesture(m_model,
                                     {.positionAt = [this](QPoint point) { return positionAt(point); },
                                      .height = [this] { return viewport()->height(); },
                                      .scrollRows =
                                          [this](int rows) {
                                              QScrollBar *bar = verticalScrollBar();
                                              bar->setValue(bar->value() + rows);
                                          }},
                                     this))
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // The whole viewport is painted in paintEvent, in the colours of the current state.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    updateWrapWidth(true);

    connect(&m_model, &TranscriptText::replaced, this, &TranscriptView::onReplaced);
    connect(&m_model, &TranscriptText::trimmed, this, &TranscriptView::onTrimmed);
    connect(&m_model, &TranscriptText::rowsChanged, this, [this] {
        m_heights.clear();
        scheduleRangeUpdate();
    });
    connect(&m_model, &TranscriptText::selectionChanged, viewport(), qOverload<>(&QWidget::update));
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::setText(const QString &text)
{
    m_followEnd = false;
    m_model.setText(text);
}

void TranscriptView::appendText(QStringView text)
{
    m_model.append(text);
    if (!text.isEmpty())
        scheduleRangeUpdate();
}

void TranscriptView::appendWritten(qsizetype room, const std::function<qsizetype(TextWriter &)> &write)
{
    qsizetype kept = 0;
    m_model.appendWritten(room, [&write, &kept](TextWriter &out) { return kept = write(out); });
    if (kept > 0)
        scheduleRangeUpdate();
}

// A gesture on the text that went ends with it.
void TranscriptView::onReplaced()
{
    m_gesture->cancel();
    m_heights.clear();
    m_caret = 0;
    setScrollValue(0);
    scheduleRangeUpdate();
}

void TranscriptView::onTrimmed(qsizetype characters, qsizetype blocks)
{
    m_caret = std::max<qsizetype>(0, m_caret - characters);
    // Following the end, the range update that every append schedules puts the
    // view right, at the screen's rate: repainting now, once per trim, would
    // cost a whole paint in the middle of a flood. A reader further up keeps
    // the same rows in view.
    if (!m_followEnd)
        setScrollValue(std::max<qsizetype>(0, verticalScrollBar()->value() - blocks));
}

void TranscriptView::setCaretPosition(qsizetype position)
{
    m_caret = std::clamp<qsizetype>(position, 0, length());
    Q_EMIT caretMoved(m_caret);
    if (m_caret == length()) {
        // Done on every append, so only noted here; the queued update scrolls.
        m_followEnd = true;
        scheduleRangeUpdate();
        return;
    }
    m_followEnd = false;
    updateRange();
    scrollToBlock(m_model.blockOf(m_caret));
}

// --- Layout -------------------------------------------------------------------

qreal TranscriptView::lineWidth() const
{
    return std::max<qreal>(1, viewport()->width() - 2 * HorizontalMargin);
}

// The model wraps by the widths this font gives each character, so that a row
// is exactly as full as it can be drawn in the box. The whole text is indexed
// again, so only for a new font or a new width.
void TranscriptView::updateWrapWidth(bool newFont)
{
    const auto width = static_cast<int>(std::floor(lineWidth() * WidthUnits));
    if (!newFont && width == m_model.wrapWidth())
        return;
    const QFontMetricsF metrics(font());
    m_tabStop = metrics.horizontalAdvance(u' ') * TranscriptText::TabColumns;
    m_plainRowHeight = 0;
    if (metrics.inFont(u'A') && metrics.inFont(QChar(HangulSyllables::First))) {
        QTextLayout sample(u"Ag가"_s, font());
        sample.beginLayout();
        const QTextLine line = sample.createLine();
        sample.endLayout();
        m_plainRowHeight = line.height();
    }
    m_model.setWrapWidth(
        width,
        [metrics](QStringView shown) {
            return static_cast<int>(std::lround(metrics.horizontalAdvance(shown.toString()) * WidthUnits));
        },
        static_cast<int>(std::lround(m_tabStop * WidthUnits)));
}

qreal TranscriptView::layoutRow(Row row, QTextLayout &layout) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(m_tabStop);
    layout.setText(m_model.rowText(row));
    layout.setFont(font());
    layout.setTextOption(option);

    // A pixel more than the model wraps at, against rounding; a row wraps
    // again only where a font's shaping makes it wider than its characters.
    const qreal width = lineWidth() + 1;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

qreal TranscriptView::rowHeight(Row row) const
{
    if (isPlainRow(m_model.rowText(row)))
        return m_plainRowHeight;
    QTextLayout layout;
    return layoutRow(row, layout);
}

qreal TranscriptView::blockHeight(qsizetype block) const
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
bool TranscriptView::isPlainRow(QStringView shown) const
{
    if (m_plainRowHeight <= 0)
        return false;
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        if (!((u >= 0x20 && u < 0x7f) || HangulSyllables::contains(u)))
            return false;
    }
    return true;
}

// Lays out rows as the lines of one layout; false if the layout would not
// cut them where the model did.
bool TranscriptView::layoutPlainRows(const std::vector<QString> &texts, QTextLayout &layout) const
{
    QString text;
    for (const QString &row : texts)
        text += row;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setText(text);
    layout.setFont(font());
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

std::pair<qsizetype, qreal> TranscriptView::stackBlocks(qsizetype from, int step, qreal height,
                                                        const std::function<void(qsizetype)> &visit) const
{
    qsizetype last = from;
    qreal filled = 0;
    for (qsizetype block = from; block >= 0 && block < m_model.blockCount() && filled < height;
         block += step) {
        filled += blockHeight(block);
        last = block;
        if (visit)
            visit(block);
    }
    return {last, filled};
}

std::vector<TranscriptView::PlacedBlock> TranscriptView::blocksInView() const
{
    const QScrollBar *bar = verticalScrollBar();
    const qreal viewHeight = viewport()->height();
    std::vector<qsizetype> blocks;
    const auto collect = [&blocks](qsizetype block) { blocks.push_back(block); };
    qreal y = 0;
    if (bar->value() >= bar->maximum()) {
        // Bottom-anchored: the last row at the bottom edge, unless the text is shorter.
        const qreal filled = stackBlocks(m_model.blockCount() - 1, -1, viewHeight, collect).second;
        std::reverse(blocks.begin(), blocks.end());
        y = filled >= viewHeight ? viewHeight - filled : 0;
    } else {
        stackBlocks(bar->value(), +1, viewHeight, collect);
    }
    std::vector<PlacedBlock> placed;
    placed.reserve(blocks.size());
    for (const qsizetype block : blocks) {
        placed.push_back(PlacedBlock{block, y});
        y += blockHeight(block);
    }
    return placed;
}

// --- Scrolling ----------------------------------------------------------------

void TranscriptView::scheduleRangeUpdate()
{
    if (m_rangeDirty)
        return;
    m_rangeDirty = true;
    m_rangeUpdates.ask();
}

// The maximum is the block at the top when the last row sits at the bottom
// edge; finding it lays out only the rows of the last screen.
void TranscriptView::updateRange()
{
    if (!m_rangeDirty)
        return;
    m_rangeDirty = false;
    m_rangeUpdates.doneNow();

    const qreal viewHeight = viewport()->height();
    const qsizetype last = m_model.blockCount() - 1;
    const auto [top, filled] = stackBlocks(last, -1, viewHeight);
    const qsizetype maximum = filled >= viewHeight ? top : 0;

    QScrollBar *bar = verticalScrollBar();
    m_adjusting = true;
    bar->setRange(0, static_cast<int>(maximum));
    bar->setPageStep(static_cast<int>(std::max<qsizetype>(1, last - maximum)));
    if (m_followEnd)
        bar->setValue(bar->maximum());
    m_adjusting = false;
    if (!m_painting)
        viewport()->update();
}

// Scrolls as little as needed so that the whole block is in view.
void TranscriptView::scrollToBlock(qsizetype block)
{
    const QScrollBar *bar = verticalScrollBar();
    const qsizetype top = bar->value();
    const qsizetype maximum = bar->maximum();
    if (block < top) {
        setScrollValue(block);
        return;
    }
    if (top >= maximum)
        return; // bottom-anchored: everything from the maximum down is in view

    const qreal viewHeight = viewport()->height();
    const auto [lastInView, bottom] = stackBlocks(top, +1, viewHeight);
    if (block < lastInView || (block == lastInView && bottom <= viewHeight))
        return;
    // The block at the bottom edge: as many blocks above it as fit.
    const qreal room = viewHeight - blockHeight(block);
    qsizetype newTop = block;
    if (block > 0 && room > 0) {
        const auto [first, filled] = stackBlocks(block - 1, -1, room);
        newTop = filled > room ? first + 1 : first;
    }
    setScrollValue(std::min(newTop, maximum));
}

void TranscriptView::setScrollValue(qsizetype value)
{
    m_adjusting = true;
    verticalScrollBar()->setValue(static_cast<int>(value));
    m_adjusting = false;
    viewport()->update();
}

void TranscriptView::scrollContentsBy(int, int)
{
    // Only the user moves the scroll bar outside m_adjusting; at the bottom the
    // view follows the end again.
    if (!m_adjusting) {
        const QScrollBar *bar = verticalScrollBar();
        m_followEnd = bar->value() >= bar->maximum();
    }
    if (!m_painting)
        viewport()->update();
}

// --- Selection ----------------------------------------------------------------

void TranscriptView::selectAll()
{
    setSelection(0, length());
    offerSelection();
}

void TranscriptView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

// On X11 what the user selects becomes the PRIMARY selection, for a middle
// click elsewhere to paste, as in every text view there.
void TranscriptView::offerSelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// The character position under a point of the viewport; above the rows in
// view the first of them, below them the end.
qsizetype TranscriptView::positionAt(QPoint point) const
{
    const std::vector<PlacedBlock> blocks = blocksInView();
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
        return length();
    const std::vector<Row> rows = m_model.rowsOf(hit->block);
    qreal y = hit->y;
    const Row *row = &rows.back();
    for (const Row &candidate : rows) {
        const qreal height = rowHeight(candidate);
        if (point.y() < y + height) {
            row = &candidate;
            break;
        }
        y += height;
    }
    QTextLayout layout;
    layoutRow(*row, layout);
    const qreal inRow = point.y() - y;
    QTextLine line = layout.lineAt(0);
    for (int i = 0; i < layout.lineCount(); ++i) {
        if (inRow >= layout.lineAt(i).y())
            line = layout.lineAt(i);
    }
    const int offset = line.xToCursor(point.x() - HorizontalMargin, QTextLine::CursorBetweenCharacters);
    return m_model.positionInRow(*row, offset);
}

// --- Events -------------------------------------------------------------------

void TranscriptView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_gesture->press(event->position().toPoint(), event->modifiers() & Qt::ShiftModifier);
    event->accept();
}

void TranscriptView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    m_gesture->doubleClick(event->position().toPoint());
    event->accept();
}

void TranscriptView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_gesture->move(event->position().toPoint())) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    event->accept();
}

void TranscriptView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_gesture->release()) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    offerSelection();
    event->accept();
}

// Only 복사 (copy) and 모두 선택 (select all): nothing in it reaches the text.
// A shortcut is shown only where it works while the menu is used: the copy
// key works in the input line, which keeps the focus in Online mode, but
// Ctrl+A there selects the input line's own text.
QMenu *TranscriptView::contextMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copyAction = menu->addAction(u"복사"_s, this, &TranscriptView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *selectAllAction = menu->addAction(u"모두 선택"_s, this, &TranscriptView::selectAll);
    selectAllAction->setEnabled(length() > 0);
    return menu;
}

void TranscriptView::contextMenuEvent(QContextMenuEvent *event)
{
    contextMenu()->popup(event->globalPos());
    event->accept();
}

// Only while the box itself has the focus (never in Online mode, where the
// input line keeps it): copying and selecting all, and nothing that edits.
void TranscriptView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TranscriptView::paintEvent(QPaintEvent *event)
{
    m_painting = true;
    updateRange();
    m_painting = false;

    QPainter painter(viewport());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.fillRect(event->rect(), palette().brush(group, QPalette::Base));
    painter.setPen(textColor());

    // Disabled, the selection stays drawn as it was, only without the focus colours.
    const QPalette::ColorGroup selectionGroup = isEnabled() && isActiveWindow() ? QPalette::Active
                                                                                : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(selectionGroup, QPalette::Highlight));
    selected.setForeground(palette().brush(selectionGroup, QPalette::HighlightedText));

    for (const PlacedBlock &placed : blocksInView())
        drawBlock(painter, placed.block, placed.y, selected);
}

// The plain rows of a block in one layout, each row a line of it; others
// each in a layout of its own.
void TranscriptView::drawBlock(QPainter &painter, qsizetype block, qreal y, const QTextCharFormat &selected) const
{
    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();
    const auto selectionIn = [&](Row row, int offset, QList<QTextLayout::FormatRange> &selections) {
        if (selStart >= row.end || selEnd <= row.start)
            return;
        const qsizetype from = m_model.offsetInRow(row, std::max(selStart, row.start));
        const qsizetype to = m_model.offsetInRow(row, std::min(selEnd, row.end));
        if (to > from)
            selections.append({offset + static_cast<int>(from), static_cast<int>(to - from), selected});
    };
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
        QList<QTextLayout::FormatRange> selections;
        int offset = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            selectionIn(rows[i], offset, selections);
            offset += static_cast<int>(texts[i].size());
        }
        together.draw(&painter, QPointF(HorizontalMargin, y), selections);
        return;
    }
    for (const Row &row : rows) {
        QTextLayout layout;
        const qreal height = layoutRow(row, layout);
        QList<QTextLayout::FormatRange> selections;
        selectionIn(row, 0, selections);
        layout.draw(&painter, QPointF(HorizontalMargin, y), selections);
        y += height;
    }
}

// Disabled, the box keeps the last conversation and any error report on view,
// so its text is greyed but stays readable: the style's own disabled text is
// often too faint against the background to read.
QColor TranscriptView::textColor() const
{
    const QColor text = palette().color(QPalette::Active, QPalette::Text);
    if (isEnabled())
        return text;
    const QColor base = palette().color(QPalette::Disabled, QPalette::Base);
    constexpr float TextShare = 0.55f;
    return QColor::fromRgbF(text.redF() * TextShare + base.redF() * (1 - TextShare),
                            text.greenF() * TextShare + base.greenF() * (1 - TextShare),
                            text.blueF() * TextShare + base.blueF() * (1 - TextShare));
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateWrapWidth(false);
    scheduleRangeUpdate();
}

void TranscriptView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        updateWrapWidth(true);
        break;
    case QEvent::EnabledChange:
        // Disabled, the box takes no input: a drag that was going on ends
        // here, as the release of its button will never come.
        if (!isEnabled())
            m_gesture->cancel();
        viewport()->update();
        break;
    case QEvent::PaletteChange:
    case QEvent::ActivationChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void TranscriptView::hideEvent(QHideEvent *event)
{
    m_gesture->cancel();
    QAbstractScrollArea::hideEvent(event);
}

void TranscriptView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    Q_EMIT gotFocus();
}
