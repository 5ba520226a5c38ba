#include "TranscriptView.h"

#include "ControlPictures.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

// A line longer than this is shown as several blocks, so that no layout ever
// handles more than a screenful of characters, however long the line.
constexpr qsizetype MaxBlockLength = 512;
// How far back from the limit a space is looked for, to keep words whole.
constexpr qsizetype SpaceWindow = 128;
// How many characters past the limit must be known before an unfinished line
// is split, so that the split does not depend on how the text arrived.
constexpr qsizetype SplitLookahead = 32;
// Heights of blocks near the end are kept so that a flood of appends does not
// lay out the same rows again and again; the cache only ever holds a few screens.
constexpr std::size_t MaxCachedHeights = 4096;
// A flood of appends repaints at about the screen's rate, not once per append.
constexpr qint64 MinRangeUpdateIntervalMs = 16;
constexpr qreal HorizontalMargin = 3;
constexpr int TabStopChars = 8;

constexpr char16_t Lf = u'\n';
constexpr char16_t Cr = u'\r';

} // namespace

TranscriptView::TranscriptView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_rangeTimer(new QTimer(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // The whole viewport is painted in paintEvent, in the colours of the current state.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    m_tabStop = QFontMetricsF(font()).averageCharWidth() * TabStopChars;

    m_rangeTimer->setSingleShot(true);
    connect(m_rangeTimer, &QTimer::timeout, this, &TranscriptView::updateRange);
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::setText(const QString &text)
{
    const QString previous = m_text;
    m_followEnd = false;
    replaceText(text);
    Q_EMIT textReplaced(previous);
}

void TranscriptView::appendText(QStringView text)
{
    if (text.isEmpty())
        return;
    if (text.size() > MaxLength) {
        // Nothing older can stay, and most of this goes too.
        const QString previous = m_text;
        replaceText(text);
        Q_EMIT textReplaced(previous);
        return;
    }
    const qsizetype from = m_text.size();
    m_text.append(text);
    indexFrom(from);
    trimToBound();
    scheduleRangeUpdate();
    Q_EMIT textAppended(m_text.size() - text.size(), text.size());
}

void TranscriptView::setCaretPosition(qsizetype position)
{
    m_caret = std::clamp<qsizetype>(position, 0, m_text.size());
    Q_EMIT caretMoved(m_caret);
    if (m_caret == m_text.size()) {
        // Done on every append, so only noted here; the queued update scrolls.
        m_followEnd = true;
        scheduleRangeUpdate();
        return;
    }
    m_followEnd = false;
    updateRange();
    scrollToBlock(blockOf(m_caret));
}

// Starts over with what the bound lets stay of text, copying and indexing only that.
void TranscriptView::replaceText(QStringView text)
{
    const qsizetype cut = text.size() > MaxLength ? trimCut(text) : 0;
    // A fresh copy: sharing a caller's buffer would make the next append copy it all.
    m_text = text.sliced(cut).toString();
    m_blocks.assign(1, 0);
    m_heights.clear();
    m_heightsOrigin = 0;
    indexFrom(0);
    m_caret = 0;
    setScrollValue(0);
    scheduleRangeUpdate();
}

// --- Index --------------------------------------------------------------------

void TranscriptView::indexFrom(qsizetype from)
{
    const QStringView text(m_text);
    qsizetype pos = from;
    for (;;) {
        const qsizetype lf = text.indexOf(Lf, pos);
        splitOpenBlock(lf < 0 ? text.size() : lf, lf >= 0);
        if (lf < 0)
            return;
        m_blocks.push_back(lf + 1);
        pos = lf + 1;
    }
}

// Splits the last block while it is too long. The line holding it is known up to
// segmentEnd, which is its LF when lineClosed.
void TranscriptView::splitOpenBlock(qsizetype segmentEnd, bool lineClosed)
{
    for (;;) {
        const qsizetype start = m_blocks.back();
        if (segmentEnd - start <= MaxBlockLength)
            return;
        if (!lineClosed && segmentEnd - start < MaxBlockLength + SplitLookahead)
            return;
        const qsizetype split = findSplit(start, segmentEnd);
        if (split < 0)
            return;
        m_blocks.push_back(split);
    }
}

qsizetype TranscriptView::findSplit(qsizetype start, qsizetype segmentEnd) const
{
    const QStringView text(m_text);
    const qsizetype limit = start + MaxBlockLength;
    for (qsizetype q = limit; q > limit - SpaceWindow; --q) {
        if (text[q - 1] == u' ' && canStartRow(q, false))
            return q;
    }
    // No space near the limit: cut the word, but not inside a character.
    const qsizetype stop = std::min(limit + SplitLookahead - 1, segmentEnd);
    for (const bool allowMark : {false, true}) {
        for (qsizetype q = limit; q < stop; ++q) {
            if (canStartRow(q, allowMark))
                return q;
        }
    }
    // Only the line end is left; the next line starts a block anyway.
    return -1;
}

// Whether a block may start at position (inside a line, position + 1 is known).
bool TranscriptView::canStartRow(qsizetype position, bool allowMark) const
{
    const QChar c = m_text.at(position);
    if (c.isLowSurrogate() && m_text.at(position - 1).isHighSurrogate())
        return false;
    if (c == Cr && m_text.at(position + 1) == Lf)
        return false;
    return allowMark || c.isSurrogate() || !c.isMark();
}

// How much to drop from the front of a text longer than MaxLength.
qsizetype TranscriptView::trimCut(QStringView text)
{
    const qsizetype length = text.size();
    const qsizetype needed = length - TrimmedLength;
    // Prefer the first line start that keeps no more than TrimmedLength; the empty
    // line after a final LF does not count, or nothing would be left.
    const qsizetype lf = text.indexOf(Lf, needed - 1);
    if (lf >= 0 && lf + 1 < length)
        return lf + 1;
    // No LF lies at or after the cut, so it cannot fall between CR and LF.
    if (text[needed].isLowSurrogate() && text[needed - 1].isHighSurrogate())
        return needed + 1;
    return needed;
}

void TranscriptView::trimToBound()
{
    if (m_text.size() <= MaxLength)
        return;
    const qsizetype cut = trimCut(m_text);
    m_text.remove(0, cut);
    if (m_text.capacity() > 2 * MaxLength)
        m_text.squeeze(); // after one giant append, give the memory back

    // The block holding the cut becomes the first block.
    const auto first = std::upper_bound(m_blocks.begin(), m_blocks.end(), cut) - 1;
    const qsizetype dropped = first - m_blocks.begin();
    m_blocks.erase(m_blocks.begin(), first);
    m_blocks.front() = cut;
    for (qsizetype &start : m_blocks)
        start -= cut;
    // The heights are filed by position in the whole stream, so those of the
    // rows that stay are still right and nothing is laid out again.
    m_heightsOrigin += cut;

    m_caret = std::max<qsizetype>(0, m_caret - cut);
    // Following the end, the range update that every append schedules puts the
    // view right, at the screen's rate: repainting now, once per trim, would
    // cost a whole paint in the middle of a flood. A reader further up keeps
    // the same rows in view.
    if (!m_followEnd)
        setScrollValue(std::max<qsizetype>(0, verticalScrollBar()->value() - dropped));
}

qsizetype TranscriptView::blockEnd(qsizetype block) const
{
    return block < lastBlock() ? m_blocks[static_cast<std::size_t>(block + 1)] : m_text.size();
}

qsizetype TranscriptView::blockOf(qsizetype position) const
{
    return std::upper_bound(m_blocks.begin(), m_blocks.end(), position) - m_blocks.begin() - 1;
}

QString TranscriptView::displayText(qsizetype block) const
{
    const qsizetype start = m_blocks[static_cast<std::size_t>(block)];
    QStringView raw = QStringView(m_text).sliced(start, blockEnd(block) - start);
    if (raw.endsWith(Lf)) {
        raw.chop(1);
        if (raw.endsWith(Cr))
            raw.chop(1);
    }
    QString shown;
    shown.reserve(raw.size());
    for (const QChar c : raw) {
        if (c == Cr)
            continue; // a lone CR takes no room and breaks nothing
        shown.append(shownCharacter(c));
    }
    return shown;
}

// --- Layout -------------------------------------------------------------------

qreal TranscriptView::lineWidth() const
{
    return std::max<qreal>(1, viewport()->width() - 2 * HorizontalMargin);
}

qreal TranscriptView::layoutBlock(qsizetype block, QTextLayout &layout) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(m_tabStop);
    layout.setText(displayText(block));
    layout.setFont(font());
    layout.setTextOption(option);

    const qreal width = lineWidth();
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

qreal TranscriptView::blockHeight(qsizetype block) const
{
    const qreal width = lineWidth();
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const qsizetype start = m_heightsOrigin + m_blocks[static_cast<std::size_t>(block)];
    const qsizetype end = m_heightsOrigin + blockEnd(block);
    if (const auto it = m_heights.find(start); it != m_heights.end() && it->second.end == end)
        return it->second.height;

    QTextLayout layout;
    const qreal height = layoutBlock(block, layout);
    if (m_heights.size() >= MaxCachedHeights)
        m_heights.clear();
    m_heights[start] = CachedHeight{end, height};
    return height;
}

// --- Scrolling ----------------------------------------------------------------

void TranscriptView::scheduleRangeUpdate()
{
    if (m_rangeDirty)
        return;
    m_rangeDirty = true;
    const qint64 since = m_sinceRangeUpdate.isValid() ? m_sinceRangeUpdate.elapsed() : MinRangeUpdateIntervalMs;
    m_rangeTimer->start(static_cast<int>(std::max<qint64>(0, MinRangeUpdateIntervalMs - since)));
}

// The maximum is the block at the top when the last row sits at the bottom edge;
// finding it lays out only the blocks of the last screen.
void TranscriptView::updateRange()
{
    if (!m_rangeDirty)
        return;
    m_rangeDirty = false;
    m_rangeTimer->stop();
    m_sinceRangeUpdate.start();

    const qreal viewHeight = viewport()->height();
    const qsizetype last = lastBlock();
    qsizetype top = last;
    qreal filled = 0;
    for (qsizetype block = last; block >= 0; --block) {
        filled += blockHeight(block);
        top = block;
        if (filled >= viewHeight)
            break;
    }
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
    qreal bottom = 0;
    for (qsizetype b = top; b <= block && bottom <= viewHeight; ++b)
        bottom += blockHeight(b);
    if (bottom <= viewHeight)
        return;

    qsizetype newTop = block;
    qreal filled = blockHeight(block);
    while (newTop > 0) {
        const qreal above = blockHeight(newTop - 1);
        if (filled + above > viewHeight)
            break;
        filled += above;
        --newTop;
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

// --- Events -------------------------------------------------------------------

void TranscriptView::paintEvent(QPaintEvent *event)
{
    m_painting = true;
    updateRange();
    m_painting = false;

    QPainter painter(viewport());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.fillRect(event->rect(), palette().brush(group, QPalette::Base));
    painter.setPen(textColor());

    const QScrollBar *bar = verticalScrollBar();
    const qreal viewHeight = viewport()->height();
    const qsizetype last = lastBlock();
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<qreal> heights;
    qreal filled = 0;
    qreal y = 0;
    if (bar->value() >= bar->maximum()) {
        // Bottom-anchored: the last row at the bottom edge, unless the text is shorter.
        for (qsizetype block = last; block >= 0 && filled < viewHeight; --block) {
            auto layout = std::make_unique<QTextLayout>();
            heights.push_back(layoutBlock(block, *layout));
            layouts.push_back(std::move(layout));
            filled += heights.back();
        }
        std::reverse(layouts.begin(), layouts.end());
        std::reverse(heights.begin(), heights.end());
        y = filled >= viewHeight ? viewHeight - filled : 0;
    } else {
        for (qsizetype block = bar->value(); block <= last && filled < viewHeight; ++block) {
            auto layout = std::make_unique<QTextLayout>();
            heights.push_back(layoutBlock(block, *layout));
            layouts.push_back(std::move(layout));
            filled += heights.back();
        }
    }
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        layouts[i]->draw(&painter, QPointF(HorizontalMargin, y));
        y += heights[i];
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
    scheduleRangeUpdate();
}

void TranscriptView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        m_tabStop = QFontMetricsF(font()).averageCharWidth() * TabStopChars;
        m_heights.clear();
        scheduleRangeUpdate();
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void TranscriptView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    Q_EMIT gotFocus();
}

void TranscriptView::wheelEvent(QWheelEvent *event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// Only the program writes the text: nothing dragged in is taken.
void TranscriptView::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

void TranscriptView::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void TranscriptView::dropEvent(QDropEvent *event)
{
    event->ignore();
}
