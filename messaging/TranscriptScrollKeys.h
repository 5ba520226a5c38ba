#pragma once

class QKeyEvent;
class TranscriptView;

/// The keys in the input line that scroll the transcript, as in a terminal:
/// Shift+PageUp and Shift+PageDown by a page, Ctrl+Shift+Home and
/// Ctrl+Shift+End to its start and end. PageUp and PageDown alone do the
/// same, since a single-line box has no use for them. While connected the
/// keyboard focus stays in the input line, so these are how a keyboard user
/// reads back what scrolled out of view.
///
/// The transcript moves through its scroll bar, as it does for the wheel, so
/// screen readers are told the scroll the same way; the input line's text,
/// caret and selection stay as they are. The next arrival brings the end
/// back into view.
class TranscriptScrollKeys final
{
public:
    explicit TranscriptScrollKeys(TranscriptView &txtDisplay);

    /// Returns whether it took the key, having scrolled the transcript.
    bool keyPressed(const QKeyEvent &event);

private:
    TranscriptView &m_txtDisplay;
};
