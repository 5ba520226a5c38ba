#pragma once

#include <QWidget>

class QToolButton;

/// A title bar that a fixed-size window draws itself: its icon, its title
/// and a close box, no other button and no edges to resize by; dragging it
/// moves the window.
///
/// For where Qt draws the window's decoration itself, on Wayland: Qt's
/// decoration there, 6.4's and 6.8's alike, always offers minimise and
/// maximise buttons and resize edges, whatever the window's flags and size
/// limits say.
class OwnTitleBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Height = 30;

    /// Whether Qt would draw the decoration of the program's windows itself.
    static bool isNeeded();

    /// Makes the fixed-size window frameless and puts a title bar on top of
    /// it: the window grows by the bar's height and its controls move down
    /// by as much, so the client area below the bar keeps its size and
    /// layout. Call before the window is shown.
    static OwnTitleBar *putOn(QWidget &window);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit OwnTitleBar(QWidget &top);
    /// The palette group the title is drawn in: the active or the inactive
    /// one, as the window is.
    [[nodiscard]] QPalette::ColorGroup titleGroup() const;

    QToolButton *const m_close;
};
