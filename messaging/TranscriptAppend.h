#pragma once

#include <QString>

class TranscriptView;

// The one way text is added to the transcript as a text, and the one way it
// is emptied. Arrivals of a settled encoding are written into the model
// straight from the socket instead (IncomingData), with the same result.

/// Adds the text at the end of the transcript with its line breaks made
/// CR LF, puts the caret behind the last character and brings the end into
/// view. On return the text holds what was added.
void AppendToDisplay(TranscriptView &txtDisplay, QString &text);

/// Empties the transcript: on each connect and for the clear command.
void ClearDisplay(TranscriptView &txtDisplay);
