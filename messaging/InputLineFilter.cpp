/*
 * Sees the input line's events before the line does, passing each to the echo guard first, then
 * input method events and key presses to the key handlers.
 */
#include "InputLineFilter.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

InputLineFilter::InputLineFilter(QLineEdit &txtInput, TranscriptView &txtDisplay,
                                 const QList<QWidget *> &echoFields, InputLineKeys::Handlers handlers,
                                 std::chrono::milliseconds echoWindow)
    : QObject(&txtInput)
    , m_txtInput(txtInput)
    , m_echoGuard(echoFields, echoWindow)
    , m_keys(txtInput, std::move(handlers))
    , m_copyKey(txtInput, txtDisplay)
    , m_scrollKeys(txtDisplay)
{
    txtInput.installEventFilter(this);
}

bool InputLineFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_txtInput)
        return false;
    // Comes before the handlers so that a key one of them takes still clears the guard's expected
    // copy, and a dropped copy never reaches m_keys.
    if (m_echoGuard.boxEvent(*event))
        return true;
    switch (event->type()) {
    case QEvent::InputMethod:
        m_keys.inputMethod(*static_cast<const QInputMethodEvent *>(event));
        return false;
    case QEvent::KeyPress:
        return keyPressed(*static_cast<const QKeyEvent *>(event));
    default:
        return false;
    }
}

// Returns whether the box must not see the key. A handler for more keys of
// the input line goes into this chain.
bool InputLineFilter::keyPressed(const QKeyEvent &event)
{
    // Order is priority: the first handler to return true takes the key, and those after it are
    // not called.
    return m_keys.keyPressed(event) || m_copyKey.keyPressed(event) || m_scrollKeys.keyPressed(event);
}
