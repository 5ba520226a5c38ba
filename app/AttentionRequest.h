#pragma once

#include <QObject>

class QWidget;
class TranscriptText;

/// Draws the user's eye to the window when text reaches its transcript, or
/// the connection ends by the server's doing, while the user is in another
/// window: the taskbar entry or the frame is marked
/// (on X11 the demands-attention state and the urgency hint, on Windows a
/// flash), once for each spell of the window being inactive, and cleared
/// once the window is active again. The window is never raised and never
/// takes the focus; while it is active, nothing is asked.
class AttentionRequest final : public QObject
{
    Q_OBJECT

public:
    /// Watches the window's activation and the transcript's arrivals; owned
    /// by the window.
    AttentionRequest(QWidget &window, const TranscriptText &transcript);
    Q_DISABLE_COPY_MOVE(AttentionRequest)

    /// The server closed the connection or ordered the client off: the
    /// window now offers something else (connecting again), so it is news
    /// as a line is. The user's own disconnect is not.
    void connectionEnded() { askOnce(); }

Q_SIGNALS:
    /// Attention was asked of the window system.
    void requested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void askOnce();

    QWidget &m_window;
    bool m_askedThisSpell = false;
};
