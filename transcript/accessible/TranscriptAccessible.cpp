#include "TranscriptAccessible.h"

#include "AccessibleOffsets.h"
#include "AccessibleTextPiece.h"
#include "CharacterOffsets.h"
#include "ShownCharacters.h"
#include "SpokenLines.h"
#include "TranscriptScrollBarAccessible.h"
#include "TranscriptView.h"
#include "WordSearchReach.h"

#include <QAccessible>
#include <QStringView>

#include <algorithm>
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

// Why a factory for the whole program: Qt makes an object's accessible
// interface itself, when one is first asked for (by a screen reader, or for
// an event about the object), and keeps it. A widget has no way to hand Qt
// an interface of its own; Qt's one hook is its program-wide list of
// factories. So this one answers only for the objects of a transcript box,
// told by what they are (the class name Qt passes is not needed), and
// leaves every other object, every other scroll bar too, to Qt.
QAccessibleInterface *transcriptFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<TranscriptView *>(object))
        return new TranscriptAccessible(view);
    if (QAccessibleInterface *notice = SpokenNotice::accessibleFor(object))
        return notice;
    return TranscriptScrollBarAccessible::accessibleFor(object);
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

// Qt installs a factory once however often it is given.
void TranscriptAccessible::installFactory()
{
    QAccessible::installFactory(transcriptFactory);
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
        return ShownCharacters::shownText(view().text());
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
    const bool exists = selectionIndex == 0 && view().hasSelection();
    *startOffset = exists ? toOffset(offsets().toCharacter(view().selectionStart())) : 0;
    *endOffset = exists ? toOffset(offsets().toCharacter(view().selectionEnd())) : 0;
}

int TranscriptAccessible::selectionCount() const
{
    return view().hasSelection() ? 1 : 0;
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
    return ShownCharacters::shownText(QStringView(view().text()).sliced(from, to - from));
}

int TranscriptAccessible::characterCount() const
{
    return toOffset(offsets().characterCount());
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
    const qsizetype character = offset == -1 ? count
                                : offset == -2 ? offsets().toCharacter(view().caretPosition())
                                               : offset;
    if (character < 0 || character > count)
        return {};

    const QStringView raw = view().text();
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
