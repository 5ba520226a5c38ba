#pragma once

#include <QString>

#include <functional>

class QWidget;
class TextWriter;
class TranscriptView;

// The transcript's procedures: the one way text is added, the one way it is
// emptied, and the rule that keeps the focus out of the transcript box.

/// Adds the text at the end of the transcript with its line breaks made
/// CR LF, puts the caret behind the last character and brings the end into
/// view. On return the text holds what was added.
void AppendToDisplay(TranscriptView &txtDisplay, QString &text);

/// The same, for text that `write` writes straight into the transcript
/// (TranscriptText::appendWritten), the line breaks made CR LF as it writes
/// (TextWriter). `write` returns how many characters stay, or -1 when there
/// is nothing to add: then the transcript is left as it is, caret included.
void AppendToDisplay(TranscriptView &txtDisplay, qsizetype room, const std::function<qsizetype(TextWriter &)> &write);

/// Empties the transcript: on each connect and for the clear command.
void ClearDisplay(TranscriptView &txtDisplay);

/// The transcript box never keeps the focus while the input line can have it,
/// so nothing is ever typed into the transcript.
void txtDisplay_GotFocus(QWidget &txtInput);
