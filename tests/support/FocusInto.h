#pragma once

#include <QTest>
#include <QWidget>

/// Makes `window` the active one, as a user's click on it would; false where
/// it never became active.
[[nodiscard]] inline bool makeActive(QWidget &window)
{
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

/// Gives `field` the keyboard focus once its shown window is active, as a
/// user's click would; false where the window never became active.
[[nodiscard]] inline bool focusInto(QWidget &window, QWidget &field)
{
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    field.setFocus();
    return QTest::qWaitFor([&field] { return field.hasFocus(); });
}
