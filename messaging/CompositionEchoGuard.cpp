#include "CompositionEchoGuard.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QWidget>

#include <utility>

CompositionEchoGuard::CompositionEchoGuard(const QList<QWidget *> &otherFields, std::chrono::milliseconds window)
    : m_window(window)
{
    for (QWidget *field : otherFields)
        field->installEventFilter(this);
}

bool CompositionEchoGuard::boxEvent(const QEvent &event)
{
    return fieldEvent(event, true);
}

bool CompositionEchoGuard::eventFilter(QObject * /*watched*/, QEvent *event)
{
    return fieldEvent(*event, false);
}

bool CompositionEchoGuard::fieldEvent(const QEvent &event, bool inBox)
{
    switch (event.type()) {
    case QEvent::InputMethod: {
        const auto &inputMethod = static_cast<const QInputMethodEvent &>(event);
        if (isEcho(inputMethod)) {
            m_echo.clear();
            return true;
        }
        // Something is typed: what comes from now on is the user's. An empty
        // event (ibus clears the composition before its copy) is nothing typed.
        if (!inputMethod.preeditString().isEmpty() || !inputMethod.commitString().isEmpty())
            m_echo.clear();
        if (inBox)
            followBox(inputMethod);
        return false;
    }
    case QEvent::KeyPress:
        m_echo.clear();
        if (inBox)
            m_justCommitted.clear();
        return false;
    case QEvent::FocusOut:
        // Qt commits the composition right before the focus leaves; nothing
        // else reaches the box in between.
        if (inBox && !m_justCommitted.isEmpty()) {
            m_echo = std::exchange(m_justCommitted, {});
            m_echoDeadline.setRemainingTime(m_window);
        }
        return false;
    default:
        return false;
    }
}

bool CompositionEchoGuard::isEcho(const QInputMethodEvent &event) const
{
    return !m_echo.isEmpty() && !m_echoDeadline.hasExpired() && event.preeditString().isEmpty()
           && event.replacementLength() == 0 && event.commitString() == m_echo;
}

void CompositionEchoGuard::followBox(const QInputMethodEvent &event)
{
    const bool endsComposition =
        !m_preedit.isEmpty() && !event.commitString().isEmpty() && event.preeditString().isEmpty();
    m_justCommitted = endsComposition ? event.commitString() : QString();
    m_preedit = event.preeditString();
}
