#pragma once

#include <QTest>
#include <QWidget>

/// Gives `field` the keyboard focus once its shown window is active, as a
/// user's click would; false where the window never became active.
[[nodiscard]] inline bool focusInto(QWidget &window, QWidget &field)
{
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    field.setFocus();
    return QTest::qWaitFor([&field] { return field.hasFocus(); });
}
