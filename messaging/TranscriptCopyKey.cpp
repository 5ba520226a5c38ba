/*
 * Selection, not focus, decides who answers the copy key.
 */
#include "TranscriptCopyKey.h"

#include "TranscriptView.h"

#include <QKeyEvent>
#include <QLineEdit>

TranscriptCopyKey::TranscriptCopyKey(const QLineEdit &txtInput, const TranscriptView &txtDisplay)
    : m_txtInput(txtInput)
    , m_txtDisplay(txtDisplay)
{
}

bool TranscriptCopyKey::keyPressed(const QKeyEvent &event)
{
    if (!event.matches(QKeySequence::Copy))
        return false;
    // With nothing selected on either side the key goes on too, so copy() runs only when the
    // transcript has a selection.
    if (m_txtInput.hasSelectedText() || !m_txtDisplay.textModel().hasSelection())
        return false; // the line edit copies its own selection
    m_txtDisplay.copy();
    return true;
}
