#pragma once

#include <QString>

class QWidget;
class TranscriptView;

// The transcript's procedures: the one way text is added, the one way it is
// emptied, and the rule that keeps the focus out of the transcript box.

/// Adds the text at the end of the transcript with its line breaks made
/// CR LF, puts the caret behind the last character and brings the end into
/// view. On return the text holds what was added.
void AppendToDisplay(TranscriptView &txtDisplay, QString &text);

/// Empties the transcript: on each connect and for the clear command.
void ClearDisplay(TranscriptView &txtDisplay);

/// The transcript box never keeps the focus while the input line can have it,
/// so nothing is ever typed into the transcript.
void txtDisplay_GotFocus(QWidget &txtInput);
