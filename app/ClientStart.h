#pragma once

/// What the program sets up before its window is made: its names, its icon,
/// the Hangul font it brings along on Windows, the window's role for screen
/// readers, and Qt's own texts in Korean.
/// Needs the QApplication.
void setUpClientApplication();

/// Keeps Qt's notices about the session's runtime directory (XDG_RUNTIME_DIR
/// unset, or someone else's) off the terminal; every other message passes.
/// Call before the QApplication is made, which is when Qt gives them.
/// From Qt 6.8 on it does nothing: Qt no longer looks into that directory
/// as the application starts, and gives no such notice.
void dropRuntimeDirectoryNotices();
