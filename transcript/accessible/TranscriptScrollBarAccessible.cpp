/*
 * Picks out a transcript's vertical scroll bar and passes on its value, range and step, read from
 * the live bar at each call. The value interface is withheld while text arrives; as this is
 * decided anew at each interface_cast(), it comes back by itself once the text is quiet.
 */
#include "TranscriptScrollBarAccessible.h"

#include "TranscriptView.h"

#include <QScrollBar>

QAccessibleInterface *TranscriptScrollBarAccessible::accessibleFor(QObject *object)
{
    auto *bar = qobject_cast<QScrollBar *>(object);
    // A scroll area keeps its scroll bars in containers of their own.
    QWidget *container = bar ? bar->parentWidget() : nullptr;
    auto *view = container ? qobject_cast<TranscriptView *>(container->parentWidget()) : nullptr;
    // The horizontal bar has the same view above it, so the parents alone don't settle which bar
    // this is.
    if (!view || view->verticalScrollBar() != bar)
        return nullptr;
    return new TranscriptScrollBarAccessible(bar, view->textModel());
}

TranscriptScrollBarAccessible::TranscriptScrollBarAccessible(QScrollBar *bar, const TranscriptText &text)
    : QAccessibleWidget(bar, QAccessible::ScrollBar)
    , m_clock(text)
{
}

QScrollBar &TranscriptScrollBarAccessible::bar() const
{
    return *static_cast<QScrollBar *>(object());
}

void *TranscriptScrollBarAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface) {
        // With an arrival 100 ms ago the caller gets null, with the last one 400 ms ago the
        // interface.
        const bool arriving = m_clock.arrivedWithin(QuietAfterArrival);
        return arriving ? nullptr : static_cast<QAccessibleValueInterface *>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString TranscriptScrollBarAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return QString::number(bar().value());
    return QAccessibleWidget::text(t);
}

QVariant TranscriptScrollBarAccessible::currentValue() const
{
    return bar().value();
}

void TranscriptScrollBarAccessible::setCurrentValue(const QVariant &value)
{
    // QScrollBar keeps the value within its range: 150 with a maximum of 100 becomes 100. A
    // variant that is no number counts as 0.
    bar().setValue(value.toInt());
}

QVariant TranscriptScrollBarAccessible::maximumValue() const
{
    return bar().maximum();
}

QVariant TranscriptScrollBarAccessible::minimumValue() const
{
    return bar().minimum();
}

QVariant TranscriptScrollBarAccessible::minimumStepSize() const
{
    return bar().singleStep();
}
