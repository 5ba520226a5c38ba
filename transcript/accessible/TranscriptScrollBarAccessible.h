#pragma once

#include "ArrivalClock.h"

#include <QAccessibleWidget>
#include <QVariant>

#include <chrono>

class QScrollBar;
class TranscriptText;

/// What assistive technology sees of the transcript's vertical scroll bar:
/// a scroll bar with a value, as Qt's own, except that the value is not
/// offered while text arrives. Qt's bridge tells each value change only of
/// a scroll bar that offers one, and the view moves its scroll bar up to
/// once a frame while it follows the end: under a flood that was most of
/// the events sent to screen readers, and a screen reader whose queue
/// fills drops what it would have spoken. Where text arrives, its own
/// events say what changed; a scroll bar the user moves is told as ever.
class TranscriptScrollBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    /// How long after the last arrival the value is held back.
    static constexpr std::chrono::milliseconds QuietAfterArrival{300};

    /// The interface for `object` if it is a transcript's vertical scroll bar.
    [[nodiscard]] static QAccessibleInterface *accessibleFor(QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    [[nodiscard]] QString text(QAccessible::Text t) const override;

    // QAccessibleValueInterface
    [[nodiscard]] QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    [[nodiscard]] QVariant maximumValue() const override;
    [[nodiscard]] QVariant minimumValue() const override;
    [[nodiscard]] QVariant minimumStepSize() const override;

private:
    TranscriptScrollBarAccessible(QScrollBar *bar, const TranscriptText &text);
    [[nodiscard]] QScrollBar &bar() const;

    // Counts from the interface's making: Qt makes it at the first question
    // about the bar, before any value is offered, and keeps it as long as the bar.
    ArrivalClock m_clock;
};
