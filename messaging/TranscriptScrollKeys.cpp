/*
 * Maps a key press to a scroll bar action and triggers it; a press that maps to none is left to
 * the input line.
 */
#include "TranscriptScrollKeys.h"

#include "TranscriptView.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <optional>

namespace {

std::optional<QAbstractSlider::SliderAction> scrollFor(const QKeyEvent &event)
{
    // The keypad's modifier comes with its PageUp and Home keys; it changes
    // nothing here.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // The whole modifier set is compared, so one extra modifier rules a key out: Ctrl+PageUp or
    // Ctrl+Alt+Shift+End gives nullopt.
    const bool page = modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier;
    const bool end = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    switch (event.key()) {
    case Qt::Key_PageUp:
        return page ? std::optional(QAbstractSlider::SliderPageStepSub) : std::nullopt;
    case Qt::Key_PageDown:
        return page ? std::optional(QAbstractSlider::SliderPageStepAdd) : std::nullopt;
    case Qt::Key_Home:
        // Home alone, or with just Shift or Ctrl, stays a caret or selection key of the input
        // line.
        return end ? std::optional(QAbstractSlider::SliderToMinimum) : std::nullopt;
    case Qt::Key_End:
        return end ? std::optional(QAbstractSlider::SliderToMaximum) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

TranscriptScrollKeys::TranscriptScrollKeys(TranscriptView &txtDisplay)
    : m_txtDisplay(txtDisplay)
{
}

bool TranscriptScrollKeys::keyPressed(const QKeyEvent &event)
{
    const std::optional<QAbstractSlider::SliderAction> action = scrollFor(event);
    if (!action)
        return false;
    m_txtDisplay.verticalScrollBar()->triggerAction(*action);
    // Taken even when the bar is already at its limit and nothing moves.
    return true;
}
