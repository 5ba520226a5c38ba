#pragma once

#include <QObject>

class QLineEdit;
class TranscriptView;

/// The copy key (Ctrl+C, or the platform's own) in the input line copies the
/// input line's selection when it has one, else the transcript's selection:
/// the keyboard focus stays in the input line while the user selects in the
/// transcript with the mouse.
class TranscriptCopyKey final : public QObject
{
    Q_OBJECT

public:
    /// Owned by txtInput.
    TranscriptCopyKey(QLineEdit &txtInput, TranscriptView &txtDisplay);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit &m_txtInput;
    TranscriptView &m_txtDisplay;
};
