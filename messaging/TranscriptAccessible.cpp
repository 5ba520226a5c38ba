/*
 * Presents a TranscriptView to assistive technology as read-only, multi-line text. Work flows two
 * ways: Qt asks for an interface through the registered factory and then queries it, while
 * announceChanges() turns the view's signals into accessibility events. The interface keeps no
 * copy of text, caret or selection; each query reads the view at that moment, so answers follow
 * the view without any syncing.
 */
#include "TranscriptAccessible.h"

#include "TranscriptView.h"

#include <QAccessible>

#include <algorithm>

namespace {

QAccessibleInterface *transcriptFactory(const QString &className, QObject *object)
{
    // Qt tries the class names up an object's inheritance chain, so null here just lets it go on
    // to another name or factory.
    if (className != QLatin1StringView(TranscriptView::staticMetaObject.className()))
        return nullptr;
    auto *view = qobject_cast<TranscriptView *>(object);
    // Qt's accessibility cache takes ownership of the new interface.
    return view ? new TranscriptAccessible(view) : nullptr;
}

// The transcript is bounded far below INT_MAX characters, so offsets fit.
int toOffset(qsizetype position)
{
    return static_cast<int>(position);
}

// Qt's own dispatch drops every event while no assistive technology listens.
// An insert event carries a copy of the arrival, so under a flood it is not
// built for nobody.
bool listening(TranscriptAccessible::Announce announce)
{
    // A different announce function gets its events even while accessibility is inactive.
    return announce != &QAccessible::updateAccessibility || QAccessible::isActive();
}

} // namespace

TranscriptAccessible::TranscriptAccessible(TranscriptView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void TranscriptAccessible::installFactory()
{
    QAccessible::installFactory(transcriptFactory);
}

// The view is sender and context of every connection, so the captured reference cannot outlive it.
// Call this once per view: a second call would announce each change twice. Events live on the
// stack, so announce must finish with the pointer before it returns.
void TranscriptAccessible::announceChanges(TranscriptView &view, Announce announce)
{
    QObject::connect(&view, &TranscriptView::textAppended, &view,
                     [&view, announce](qsizetype position, qsizetype count) {
                         if (!listening(announce))
                             return;
                         // The range must already be in the view's text when the signal arrives:
                         // position 10 with count 5 needs at least 15 characters.
                         QAccessibleTextInsertEvent event(
                             &view, toOffset(position), view.text().sliced(position, count));
                         announce(&event);
                     });
    QObject::connect(&view, &TranscriptView::textReplaced, &view,
                     [&view, announce](const QString &previous) {
                         if (!listening(announce))
                             return;
                         QAccessibleTextUpdateEvent event(&view, 0, previous, view.text());
                         announce(&event);
                     });
    QObject::connect(&view, &TranscriptView::selectionChanged, &view, [&view, announce] {
        if (!listening(announce))
            return;
        QAccessibleTextSelectionEvent event(&view, toOffset(view.selectionStart()),
                                            toOffset(view.selectionEnd()));
        announce(&event);
    });
    QObject::connect(&view, &TranscriptView::caretMoved, &view,
                     [&view, announce](qsizetype position) {
                         if (!listening(announce))
                             return;
                         QAccessibleTextCursorEvent event(&view, toOffset(position));
                         announce(&event);
                     });
}

const TranscriptView &TranscriptAccessible::view() const
{
    // The cast holds because the constructor accepts nothing but a TranscriptView.
    return *static_cast<const TranscriptView *>(object());
}

QAccessible::State TranscriptAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The base flags are kept. Without readOnly, the EditableText role would suggest a field to
    // type in.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TranscriptAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return view().text();
    return QAccessibleWidget::text(t);
}

void *TranscriptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the conversion to void *, since the text interface is a separate
    // base that may sit at another address.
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
    // Zero is the one valid index; for others, or with nothing selected, both offsets become 0.
    const bool exists = selectionIndex == 0 && view().hasSelection();
    *startOffset = exists ? toOffset(view().selectionStart()) : 0;
    *endOffset = exists ? toOffset(view().selectionEnd()) : 0;
}

int TranscriptAccessible::selectionCount() const
{
    return view().hasSelection() ? 1 : 0;
}

// A screen reader may select text for its user to copy, as the mouse does.
void TranscriptAccessible::addSelection(int startOffset, int endOffset)
{
    view().setSelection(startOffset, endOffset);
}

void TranscriptAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view().clearSelection();
}

void TranscriptAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view().setSelection(startOffset, endOffset);
}

int TranscriptAccessible::cursorPosition() const
{
    return toOffset(view().caretPosition());
}

QString TranscriptAccessible::text(int startOffset, int endOffset) const
{
    const qsizetype length = view().length();
    // Start is clamped first because it is the lower bound for end. With length 10, (4, -1) gives
    // the last six characters, while (8, 3) and (20, 25) give empty text.
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, length);
    const qsizetype end = endOffset < 0 ? length : std::clamp<qsizetype>(endOffset, start, length);
    return view().text().sliced(start, end - start);
}

int TranscriptAccessible::characterCount() const
{
    return toOffset(view().length());
}

// Plain text: one run without attributes over the whole transcript.
QString TranscriptAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
