#include "TranscriptProcedures.h"

#include "LineBreaks.h"
#include "TranscriptView.h"

#include <QWidget>

void AppendToDisplay(TranscriptView &txtDisplay, QString &text)
{
    NormaliseLineBreaks(text);
    txtDisplay.appendText(text);
    // Taken from the box itself, which may have dropped old lines to stay bounded.
    txtDisplay.setCaretPosition(txtDisplay.length());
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
