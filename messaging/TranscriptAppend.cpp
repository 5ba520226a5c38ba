#include "TranscriptAppend.h"

#include "LineBreaks.h"
#include "TranscriptView.h"

void AppendToDisplay(TranscriptView &txtDisplay, QString &text)
{
    NormaliseLineBreaks(text);
    TranscriptText &model = txtDisplay.textModel();
    model.append(text);
    // Taken from the model itself, which may have dropped old lines to stay bounded.
    txtDisplay.setCaretPosition(model.length());
}

void ClearDisplay(TranscriptView &txtDisplay)
{
    txtDisplay.setText(QString());
}
