#pragma once

class QKeyEvent;
class QLineEdit;
class TranscriptView;

/// The copy key (Ctrl+C, or the platform's own) in the input line copies the
/// input line's selection when it has one, else the transcript's selection:
/// the keyboard focus stays in the input line while the user selects in the
/// transcript with the mouse.
class TranscriptCopyKey final
{
public:
    TranscriptCopyKey(const QLineEdit &txtInput, const TranscriptView &txtDisplay);

    /// Returns whether it took the key, having copied the transcript's
    /// selection; else the key goes on to the input line.
    bool keyPressed(const QKeyEvent &event);

private:
    const QLineEdit &m_txtInput;
    const TranscriptView &m_txtDisplay;
};
