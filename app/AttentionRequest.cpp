#include "AttentionRequest.h"

#include "TranscriptText.h"
#include "UrgencyHint.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

AttentionRequest::AttentionRequest(QWidget &window, const TranscriptText &transcript)
    : QObject(&window)
    , m_window(window)
{
    window.installEventFilter(this);
    connect(&transcript, &TranscriptText::appended, this, &AttentionRequest::askOnce);
    // A text replaced by one that is not empty is an arrival longer than the
    // bound; emptied (a new connection, /CLS), it is none.
    connect(&transcript, &TranscriptText::replaced, this, [this, &transcript] {
        if (transcript.length() > 0)
            askOnce();
    });
}

void AttentionRequest::askOnce()
{
    if (m_askedThisSpell || m_window.isActiveWindow())
        return;
    m_askedThisSpell = true;
    // No time limit: the mark stays until the user comes to the window.
    QApplication::alert(&m_window, 0);
    UrgencyHint::set(m_window, true);
    Q_EMIT requested();
}

bool AttentionRequest::eventFilter(QObject *watched, QEvent *event)
{
    // Qt clears the demands-attention state and the flash itself as the
    // window is activated; the urgency hint is the program's to clear. The
    // next spell away may ask again.
    if (watched == &m_window && event->type() == QEvent::WindowActivate && m_askedThisSpell) {
        UrgencyHint::set(m_window, false);
        m_askedThisSpell = false;
    }
    return QObject::eventFilter(watched, event);
}
