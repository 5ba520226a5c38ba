#pragma once

#include <QAccessible>

// How the transcript's watchers (the announcer, the spoken lines) hand their
// events to assistive technology: Qt's own dispatch, unless a test listens.
namespace AccessibleAnnounce {

using Announce = void (*)(QAccessibleEvent *event);

/// Whether anyone hears what is told through `announce`: Qt's own dispatch
/// drops every event while no assistive technology listens.
[[nodiscard]] inline bool listens(Announce announce)
{
    return announce != &QAccessible::updateAccessibility || QAccessible::isActive();
}

} // namespace AccessibleAnnounce
