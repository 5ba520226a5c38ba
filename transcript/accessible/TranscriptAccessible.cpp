#include "TranscriptAccessible.h"

#include "AccessibleOffsets.h"
#include "AccessibleTextPiece.h"
#include "CharacterOffsets.h"
#include "ShownCharacters.h"
#include "TranscriptView.h"
#include "WordSearchReach.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QRectF>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <utility>

using AccessibleOffsets::pastPair;
using AccessibleOffsets::toOffset;

namespace {

// Where the text after the `count`th LF before `position` starts, or 0.
qsizetype startOfLines(QStringView text, qsizetype position, int count)
{
    for (; count > 0 && position > 0; --count)
        position = text.lastIndexOf(u'\n', position - 1);
    return count > 0 || position < 0 ? 0 : position + 1;
}

// Where the `count`th LF from `position` on ends, or the text's end.
qsizetype endOfLines(QStringView text, qsizetype position, int count)
{
    for (; count > 0; --count) {
        position = text.indexOf(u'\n', position);
        if (position < 0)
            return text.size();
        ++position;
    }
    return position;
}

} // namespace

TranscriptAccessible::TranscriptAccessible(TranscriptView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

// Asked for only when a query needs them: Qt makes this interface even
// while no assistive technology listens (a change of the box's enabled
// state does), and once made, the offsets follow every append.
const CharacterOffsets &TranscriptAccessible::offsets() const
{
    return view().textModel().characterOffsets();
}

const TranscriptView &TranscriptAccessible::view() const
{
    return *static_cast<const TranscriptView *>(object());
}

QAccessible::State TranscriptAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TranscriptAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return ShownCharacters::shownText(view().textModel().text());
    return QAccessibleWidget::text(t);
}

void *TranscriptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

TranscriptView &TranscriptAccessible::view()
{
    return *static_cast<TranscriptView *>(object());
}

void TranscriptAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const bool exists = selectionIndex == 0 && view().textModel().hasSelection();
    *startOffset = exists ? toOffset(offsets().toCharacter(view().textModel().selectionStart())) : 0;
    *endOffset = exists ? toOffset(offsets().toCharacter(view().textModel().selectionEnd())) : 0;
}

int TranscriptAccessible::selectionCount() const
{
    return view().textModel().hasSelection() ? 1 : 0;
}

// A screen reader may select text for its user to copy, as the mouse does.
void TranscriptAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TranscriptAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view().clearSelection();
}

void TranscriptAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const qsizetype count = offsets().characterCount();
    view().setSelection(offsets().toPosition(std::clamp<qsizetype>(startOffset, 0, count)),
                        offsets().toPosition(std::clamp<qsizetype>(endOffset, 0, count)));
}

int TranscriptAccessible::cursorPosition() const
{
    return toOffset(offsets().toCharacter(view().caretPosition()));
}

QString TranscriptAccessible::text(int startOffset, int endOffset) const
{
    const qsizetype count = offsets().characterCount();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, count);
    const qsizetype end = endOffset < 0 ? count : std::clamp<qsizetype>(endOffset, start, count);
    const qsizetype from = offsets().toPosition(start);
    const qsizetype to = offsets().toPosition(end);
    return ShownCharacters::shownText(QStringView(view().textModel().text()).sliced(from, to - from));
}

int TranscriptAccessible::characterCount() const
{
    return toOffset(offsets().characterCount());
}

// From the caret's place before the character to the caret's place after
// it where both are on one line; a character that ends its line (or the
// line break itself) is as wide as the font draws it.
QRect TranscriptAccessible::characterRect(int offset) const
{
    const qsizetype count = offsets().characterCount();
    if (offset < 0 || offset >= count)
        return {};
    const qsizetype position = offsets().toPosition(offset);
    const std::optional<QPointF> start = view().pointOf(position);
    if (!start)
        return {};
    const QFontMetricsF metrics(view().font());
    const std::optional<QPointF> end = view().pointOf(offsets().toPosition(offset + 1));
    const qsizetype units = offsets().toPosition(offset + 1) - position;
    const qreal width = end && end->y() == start->y() && end->x() > start->x()
                            ? end->x() - start->x()
                            : metrics.horizontalAdvance(
                                QStringView(view().textModel().text()).sliced(position, units).toString());
    const QRectF inViewport(*start, QSizeF(std::max<qreal>(1, width), metrics.height()));
    const QWidget *viewport = view().viewport();
    if (!inViewport.intersects(QRectF(viewport->rect())))
        return {};
    return QRect(viewport->mapToGlobal(inViewport.topLeft().toPoint()), inViewport.size().toSize());
}

// The layout gives the caret's place nearest the point; the character under
// the point is the last one whose place starts at or left of it on its line.
// So from that place back: past the start of the next row (the end of a
// wrapped row is there), and past characters that start right of the point
// (the one before it, or several where some draw no width, as a lone CR).
int TranscriptAccessible::offsetAtPoint(const QPoint &point) const
{
    const QWidget *viewport = view().viewport();
    const QPointF local = viewport->mapFromGlobal(point);
    if (!QRectF(viewport->rect()).contains(local))
        return -1;
    qsizetype character = offsets().toCharacter(view().positionAt(local));
    for (; character > 0; --character) {
        const std::optional<QPointF> at = view().pointOf(offsets().toPosition(character));
        const std::optional<QPointF> before = view().pointOf(offsets().toPosition(character - 1));
        if (!at || !before)
            break;
        const bool onNextRow = at->y() > local.y();
        const bool startsRightOfPoint = before->y() == at->y() && at->x() > local.x();
        if (!onNextRow && !startsRightOfPoint)
            break;
    }
    return character < offsets().characterCount() ? toOffset(character) : -1;
}

// Plain text: one run without attributes over the whole transcript.
QString TranscriptAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

QString TranscriptAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                               int *startOffset, int *endOffset) const
{
    return textNear(Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString TranscriptAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    return textNear(Side::At, offset, boundaryType, startOffset, endOffset);
}

QString TranscriptAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const
{
    return textNear(Side::After, offset, boundaryType, startOffset, endOffset);
}

// Qt's search, run in UTF-16 units over a stretch of the shown text around
// the offset (the lines around it, for lines and paragraphs), its answer
// told in characters.
QString TranscriptAccessible::textNear(Side side, int offset, QAccessible::TextBoundaryType boundaryType,
                                       int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const qsizetype count = offsets().characterCount();
    // By convention -1 is the end of the text and -2 the caret.
    const qsizetype character = offset == -1   ? count
                                : offset == -2 ? offsets().toCharacter(view().caretPosition())
                                               : offset;
    if (character < 0 || character > count)
        return {};

    const QStringView raw = view().textModel().text();
    const qsizetype position = offsets().toPosition(character);
    qsizetype from = 0;
    qsizetype to = raw.size();
    if (boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary) {
        // Qt's search for lines looks no further than the LFs around the
        // line asked for: the lines it reads, and one more on either side
        // so that no edge of the stretch looks like an edge of the text.
        from = startOfLines(raw, position, side == Side::Before ? 3 : 2);
        to = endOfLines(raw, position, side == Side::After ? 3 : 2);
    } else if (boundaryType != QAccessible::NoBoundary) {
        // Words, sentences and characters are looked for in a stretch
        // around the offset alone.
        from = pastPair(raw, std::max<qsizetype>(0, position - WordSearchReach::ScreenReader));
        to = pastPair(raw, std::min(raw.size(), position + WordSearchReach::ScreenReader));
    }
    const AccessibleTextPiece piece(ShownCharacters::shownText(QStringView(raw).sliced(from, to - from)));
    const int inPiece = toOffset(position - from);
    int start = -1;
    int end = -1;
    QString found;
    switch (side) {
    case Side::Before:
        found = piece.textBeforeOffset(inPiece, boundaryType, &start, &end);
        break;
    case Side::At:
        found = piece.textAtOffset(inPiece, boundaryType, &start, &end);
        break;
    case Side::After:
        found = piece.textAfterOffset(inPiece, boundaryType, &start, &end);
        break;
    }
    if (start >= 0 && end >= 0) {
        *startOffset = toOffset(offsets().toCharacter(from + start));
        *endOffset = toOffset(offsets().toCharacter(from + end));
    }
    return found;
}
