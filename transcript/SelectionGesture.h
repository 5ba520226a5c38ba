#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class TranscriptText;

/// What the left mouse button does in the transcript box: a press puts an
/// empty selection there, a double-click selects a word, a third click a
/// line, Shift+click extends; a drag extends by the unit the first click
/// chose, and a drag held above or below the box scrolls it a row at a time.
///
/// The box hands it its mouse events; it changes only the text's selection,
/// and asks the box where a point falls and to scroll.
class SelectionGesture final : public QObject
{
    Q_OBJECT

public:
    /// What the gesture needs of the box, in viewport coordinates.
    struct Box
    {
        /// The character position under a point.
        std::function<qsizetype(QPoint)> positionAt;
        std::function<int()> height;
        /// Scrolls by whole rows, up for a negative count.
        std::function<void(int rows)> scrollRows;
    };

    SelectionGesture(TranscriptText &text, Box box, QObject *parent);

    void press(QPoint at, bool extend);
    void doubleClick(QPoint at);
    /// The mouse moved with the left button held; false if no gesture is on.
    bool move(QPoint at);
    /// The left button came up; false if no gesture was on.
    bool release();
    /// Ends the gesture without a release: a box that is disabled, hidden or
    /// emptied never gets one. What is selected stays.
    void cancel();
    [[nodiscard]] bool isOn() const { return m_selecting; }

private:
    enum class SelectBy { Character, Word, Line };

    void selectTo(qsizetype position);
    void scrollHeldDrag();

    TranscriptText &m_text;
    const Box m_box;
    SelectBy m_selectBy = SelectBy::Character;
    std::pair<qsizetype, qsizetype> m_anchorUnit; // the word or line first selected, stream positions
    bool m_selecting = false;
    QPoint m_lastMouse;
    // Where and when the last double-click was, until a press or a cancel.
    QPoint m_doubleClickAt;
    std::optional<std::chrono::steady_clock::time_point> m_doubleClickTime;
    QTimer m_autoScroll;
};
