/*
 * Appends finish by putting the caret at the end of the text, which also makes the view follow new
 * arrivals.
 */
#include "TranscriptProcedures.h"

#include "LineBreaks.h"
#include "TranscriptView.h"

#include <QWidget>

void AppendToDisplay(TranscriptView &txtDisplay, QString &text)
{
    NormaliseLineBreaks(text);
    txtDisplay.appendText(text);
    // Taken from the box itself, which may have dropped old lines to stay bounded.
    txtDisplay.setCaretPosition(txtDisplay.textModel().length());
}

void AppendToDisplay(TranscriptView &txtDisplay, qsizetype room, const std::function<qsizetype(TextWriter &)> &write)
{
    bool added = true;
    // The lambda borrows write and added from this frame, so appendWritten must run it before
    // returning.
    txtDisplay.appendWritten(room, [&write, &added](TextWriter &out) {
        const qsizetype kept = write(out);
        // A count of 0 still moves the caret; a negative one does not.
        added = kept >= 0;
        return kept;
    });
    if (added)
        txtDisplay.setCaretPosition(txtDisplay.textModel().length());
}

void ClearDisplay(TranscriptView &txtDisplay)
{
    txtDisplay.setText(QString());
}

void txtDisplay_GotFocus(QWidget &txtInput)
{
    if (txtInput.isEnabled())
        txtInput.setFocus();
}
