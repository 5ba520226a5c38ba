#pragma once

class QWidget;

/// The X11 window's urgency hint (ICCCM's XUrgencyHint in WM_HINTS), which
/// window managers and panels that know no demands-attention state read,
/// and which no window manager clears on the client's behalf. Qt's
/// QApplication::alert sets none, 6.4's and 6.8's alike. Does nothing
/// where the window is not an X11 window (Wayland, Windows).
namespace UrgencyHint {
void set(const QWidget &window, bool urgent);
}
