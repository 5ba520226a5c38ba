#include "TranscriptView.h"

#include "SelectionGesture.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>

using namespace Qt::StringLiterals;

namespace {

// A flood of appends repaints at about the screen's rate, not once per append.
constexpr std::chrono::milliseconds MinRangeUpdateInterval{16};

} // namespace

TranscriptView::TranscriptView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_layout(m_model)
    , m_rangeUpdates(MinRangeUpdateInterval, [this] { updateRange(); })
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
    // A scroll bar of the box's own, made once the box is a TranscriptView.
    // Qt 6.8 makes an object's accessible interface for any event about it,
    // with no screen reader listening too, and the scroll area's constructor
    // raises one for the bar it makes while the box is still a plain scroll
    // area: the accessibility factory could not tell the transcript's bar,
    // and Qt's own interface, which tells every value change, stayed for
    // the bar's life.
    setVerticalScrollBar(new QScrollBar(Qt::Vertical, this));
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
    m_layout.setFont(font());
    m_layout.setViewportSize(viewport()->size());

    connect(&m_model, &TranscriptText::appended, this, &TranscriptView::scheduleRangeUpdate);
    connect(&m_model, &TranscriptText::replaced, this, &TranscriptView::onReplaced);
    connect(&m_model, &TranscriptText::trimmed, this, &TranscriptView::onTrimmed);
    connect(&m_model, &TranscriptText::rowsChanged, this, [this] {
        m_layout.forgetHeights();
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

// A gesture on the text that went ends with it.
void TranscriptView::onReplaced()
{
    m_gesture->cancel();
    m_layout.forgetHeights();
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
    m_caret = std::clamp<qsizetype>(position, 0, m_model.length());
    Q_EMIT caretMoved(m_caret);
    if (m_caret == m_model.length()) {
        // Done on every append, so only noted here; the queued update scrolls.
        m_followEnd = true;
        scheduleRangeUpdate();
        return;
    }
    m_followEnd = false;
    updateRange();
    scrollToBlock(m_model.blockOf(m_caret));
}

// --- Scrolling ----------------------------------------------------------------

void TranscriptView::scheduleRangeUpdate()
{
    if (m_rangeDirty)
        return;
    m_rangeDirty = true;
    m_rangeUpdates.ask();
}

// The maximum is the block at the top when the last row sits at the bottom edge.
void TranscriptView::updateRange()
{
    if (!m_rangeDirty)
        return;
    m_rangeDirty = false;
    m_rangeUpdates.doneNow();

    const qsizetype last = m_model.blockCount() - 1;
    const qsizetype maximum = m_layout.lastTop();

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

TranscriptLayout::Scroll TranscriptView::scroll() const
{
    const QScrollBar *bar = verticalScrollBar();
    return {.top = bar->value(), .atEnd = bar->value() >= bar->maximum()};
}

// Scrolls as little as needed so that the whole block is in view.
void TranscriptView::scrollToBlock(qsizetype block)
{
    const QScrollBar *bar = verticalScrollBar();
    if (const std::optional<qsizetype> top = m_layout.topShowing(block, bar->value(), bar->maximum()))
        setScrollValue(*top);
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
    setSelection(0, m_model.length());
    offerSelection();
}

void TranscriptView::copy() const
{
    if (m_model.hasSelection())
        QGuiApplication::clipboard()->setText(m_model.selectedText(), QClipboard::Clipboard);
}

std::optional<QPointF> TranscriptView::pointOf(qsizetype position) const
{
    return m_layout.pointOf(position, scroll());
}

qsizetype TranscriptView::positionAt(QPointF point) const
{
    return m_layout.positionAt(point, scroll());
}

// On X11 what the user selects becomes the PRIMARY selection, for a middle
// click elsewhere to paste, as in every text view there.
void TranscriptView::offerSelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_model.hasSelection() && clipboard->supportsSelection())
        clipboard->setText(m_model.selectedText(), QClipboard::Selection);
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
    copyAction->setEnabled(m_model.hasSelection());
    QAction *selectAllAction = menu->addAction(u"모두 선택"_s, this, &TranscriptView::selectAll);
    selectAllAction->setEnabled(m_model.length() > 0);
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
    const QPalette::ColorGroup selectionGroup =
        isEnabled() && isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(selectionGroup, QPalette::Highlight));
    selected.setForeground(palette().brush(selectionGroup, QPalette::HighlightedText));

    for (const TranscriptLayout::PlacedBlock &placed : m_layout.blocksInView(scroll()))
        drawBlock(painter, placed.block, placed.y, selected);
}

// Each layout of the block's rows, with what it holds of the selection.
void TranscriptView::drawBlock(QPainter &painter, qsizetype block, qreal y, const QTextCharFormat &selected) const
{
    const qsizetype selStart = m_model.selectionStart();
    const qsizetype selEnd = m_model.selectionEnd();
    m_layout.layOutBlock(block, y, [&](const QTextLayout &layout, QPointF at, std::span<const TranscriptLayout::LaidOutRow> rows) {
        QList<QTextLayout::FormatRange> selections;
        for (const auto &[row, offset] : rows) {
            if (selStart >= row.end || selEnd <= row.start)
                continue;
            const qsizetype from = m_model.offsetInRow(row, std::max(selStart, row.start));
            const qsizetype to = m_model.offsetInRow(row, std::min(selEnd, row.end));
            if (to > from)
                selections.append({offset + static_cast<int>(from), static_cast<int>(to - from), selected});
        }
        if (!selections.isEmpty()) {
            fillLeadingOfSelection(painter, layout, at, selections);
            layout.draw(&painter, at, selections);
            return;
        }
        // The layout's glyphs as they are: QTextLayout::draw goes through
        // every glyph item again, and a run of 1,000 combining marks on
        // one letter took it 0.7 ms a row; its glyph runs draw in a tenth.
        for (const QGlyphRun &run : layout.glyphRuns())
            painter.drawGlyphRun(at, run);
    });
}

// The layout highlights a selection over the text's own height; the room
// below each row is filled too, so that a selection of several rows reads
// as one piece, not as stripes.
void TranscriptView::fillLeadingOfSelection(QPainter &painter, const QTextLayout &layout, QPointF at,
                                            const QList<QTextLayout::FormatRange> &selections) const
{
    const qreal leading = TranscriptLayout::leading(font());
    for (const QTextLayout::FormatRange &range : selections) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const int from = std::max(range.start, line.textStart());
            const int to = std::min(range.start + range.length, line.textStart() + line.textLength());
            if (to <= from)
                continue;
            const qreal left = line.cursorToX(from);
            const qreal right = line.cursorToX(to);
            painter.fillRect(QRectF(at.x() + std::min(left, right), at.y() + line.y() + line.height(),
                                    std::abs(right - left), leading),
                             range.format.background());
        }
    }
}

// Disabled, the box keeps the last conversation and any error report on view,
// so its text is greyed but stays readable: the style's own disabled text is
// often too faint against the background to read. Small Hangul strokes are
// never fully covered pixels, so they read lighter than the pen: at 70 % of
// the text colour even their darkest pixels stand out at better than 5:1 in
// the usual palettes, light and dark, while still looking greyed.
QColor TranscriptView::textColor() const
{
    const QColor text = palette().color(QPalette::Active, QPalette::Text);
    if (isEnabled())
        return text;
    const QColor base = palette().color(QPalette::Disabled, QPalette::Base);
    constexpr float TextShare = 0.7f;
    return QColor::fromRgbF(text.redF() * TextShare + base.redF() * (1 - TextShare),
                            text.greenF() * TextShare + base.greenF() * (1 - TextShare),
                            text.blueF() * TextShare + base.blueF() * (1 - TextShare));
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_layout.setViewportSize(viewport()->size());
    scheduleRangeUpdate();
}

void TranscriptView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        m_layout.setFont(font());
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
