/*
 * Gathers changes to the transcript in a few flags and counts, and turns them into accessibility
 * events when the rate limiter runs flush(). Signals of the text and the view only record what
 * changed and ask for a flush; a changed selection alone is told at once. flush() takes the whole
 * record and tells removal, insertion and caret move in that order, reading text and caret as they
 * are by then. While nobody listens nothing is recorded.
 */
#include "TranscriptAnnouncer.h"

#include "AccessibleOffsets.h"
#include "CharacterOffsets.h"
#include "ShownCharacters.h"
#include "TranscriptView.h"

#include <QStringView>

#include <algorithm>
#include <utility>

using AccessibleOffsets::insidePair;
using AccessibleOffsets::pastPair;
using AccessibleOffsets::toOffset;

TranscriptAnnouncer::TranscriptAnnouncer(TranscriptView &view, Announce announce)
    : QObject(&view)
    , m_view(view)
    , m_announce(announce)
    , m_flushes(MinAnnouncementInterval, [this] { flush(); })
{
    const TranscriptText &text = view.textModel();
    connect(&text, &TranscriptText::appended, this, &TranscriptAnnouncer::appended);
    connect(&text, &TranscriptText::aboutToBeReplaced, this, &TranscriptAnnouncer::aboutToBeReplaced);
    connect(&text, &TranscriptText::replaced, this, &TranscriptAnnouncer::replaced);
    connect(&view, &TranscriptView::caretMoved, this, [this] {
        if (!listening())
            return;
        m_caretMoved = true;
        m_flushes.ask();
    });
    connect(&text, &TranscriptText::selectionChanged, this, &TranscriptAnnouncer::selectionChanged);
}

// Nothing is built for nobody.
bool TranscriptAnnouncer::listening() const
{
    return AccessibleAnnounce::listens(m_announce);
}

void TranscriptAnnouncer::appended(qsizetype, qsizetype count)
{
    if (!listening())
        return;
    // Old lines dropped from the front shorten only what was told before.
    m_newAtEnd = std::min(m_newAtEnd + count, m_view.textModel().length());
    m_flushes.ask();
}

// What a listener last heard of is the text before the first replacement
// since then: only its head is kept, while the text is still there.
void TranscriptAnnouncer::aboutToBeReplaced()
{
    if (!listening() || m_replaced)
        return;
    m_replaced = true;
    const QStringView previous = m_view.textModel().text();
    qsizetype head = std::min(previous.size(), MaxAnnouncedLength);
    // A cut between the halves of a surrogate pair would leave a lone half at the end, so the head
    // then gives up one unit: 4095 instead of 4096.
    if (insidePair(previous, head))
        --head;
    m_removedHead = ShownCharacters::shownText(previous.first(head));
}

void TranscriptAnnouncer::replaced()
{
    if (!listening())
        return;
    // Set, not added: after a replacement the whole text is new, whatever was counted before. With
    // 5 units pending and a new text of 200 the count is 200, not 205.
    m_newAtEnd = m_view.textModel().length();
    m_flushes.ask();
}

// Only the user makes a selection, so it is told as it changes.
void TranscriptAnnouncer::selectionChanged()
{
    if (!listening())
        return;
    const CharacterOffsets &offsets = m_view.textModel().characterOffsets();
    QAccessibleTextSelectionEvent event(&m_view,
                                        toOffset(offsets.toCharacter(m_view.textModel().selectionStart())),
                                        toOffset(offsets.toCharacter(m_view.textModel().selectionEnd())));
    // The event lives on the stack, so m_announce must be done with it when it returns.
    m_announce(&event);
}

void TranscriptAnnouncer::flush()
{
    // The record is emptied before the check for a listener: what was gathered for one that has
    // since gone is dropped, and a later one is not told stale changes.
    const bool replaced = std::exchange(m_replaced, false);
    const QString removed = std::exchange(m_removedHead, QString());
    const qsizetype newAtEnd = std::exchange(m_newAtEnd, 0);
    const bool caretMoved = std::exchange(m_caretMoved, false);
    if (!listening())
        return;

    const CharacterOffsets &offsets = m_view.textModel().characterOffsets();
    // Removed from the start: the beginning of what went is told.
    if (replaced && !removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(&m_view, 0, removed);
        m_announce(&event);
    }
    if (newAtEnd > 0) {
        const QStringView text = m_view.textModel().text();
        // With 10000 new units in a text of 50000 the event starts from 50000 - 4096 = 45904,
        // before pastPair adjusts it; the 5904 older new units are left out.
        const qsizetype start = pastPair(text, text.size() - std::min(newAtEnd, MaxAnnouncedLength));
        QAccessibleTextInsertEvent event(&m_view, toOffset(offsets.toCharacter(start)),
                                         ShownCharacters::shownText(QStringView(text).sliced(start)));
        m_announce(&event);
    }
    if (caretMoved) {
        // Several moves since the last flush make one event, with the place where the caret stands
        // now.
        QAccessibleTextCursorEvent event(&m_view, toOffset(offsets.toCharacter(m_view.caretPosition())));
        m_announce(&event);
    }
}
