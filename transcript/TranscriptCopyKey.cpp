/*
 * Filters the input line's events and takes over the copy key only when the transcript alone has a
 * selection; other events pass through.
 */
#include "TranscriptCopyKey.h"

#include "TranscriptView.h"

#include <QKeyEvent>
#include <QLineEdit>

TranscriptCopyKey::TranscriptCopyKey(QLineEdit &txtInput, TranscriptView &txtDisplay)
    : QObject(&txtInput)
    , m_txtInput(txtInput)
    , m_txtDisplay(txtDisplay)
{
    m_txtInput.installEventFilter(this);
}

bool TranscriptCopyKey::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_txtInput || event->type() != QEvent::KeyPress)
        return false;
    if (!static_cast<const QKeyEvent *>(event)->matches(QKeySequence::Copy))
        return false;
    if (m_txtInput.hasSelectedText() || !m_txtDisplay.hasSelection())
        return false; // the line edit copies its own selection
    m_txtDisplay.copy();
    // True keeps this key press from the line edit.
    return true;
}
