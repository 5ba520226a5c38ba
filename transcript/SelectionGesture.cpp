/*
 * Turns mouse presses, double-clicks, drags and releases into a selection on the text. The box's
 * positions count from the start of the text still held; adding the text's origin makes them
 * stream positions, the form in which the anchor unit is kept between events. A press or
 * double-click sets the unit and anchor, moves extend from there, and a timer goes on extending
 * while the mouse rests outside the view.
 */
#include "SelectionGesture.h"

#include "TranscriptText.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>

namespace {

// How often a drag held above or below the view scrolls it by a row.
constexpr std::chrono::milliseconds AutoScrollInterval{50};

} // namespace

SelectionGesture::SelectionGesture(TranscriptText &text, Box box, QObject *parent)
    : QObject(parent)
    , m_text(text)
    , m_box(std::move(box))
{
    m_autoScroll.setInterval(AutoScrollInterval);
    connect(&m_autoScroll, &QTimer::timeout, this, &SelectionGesture::scrollHeldDrag);
}

void SelectionGesture::press(QPoint at, bool extend)
{
    const qsizetype position = m_box.positionAt(at);
    const qsizetype origin = m_text.origin();
    const std::chrono::milliseconds doubleClickInterval{
        QGuiApplication::styleHints()->mouseDoubleClickInterval()};
    // Qt reports a third click as an ordinary press, so its time and distance from the last
    // double-click tell it apart.
    const bool triple = m_doubleClickTime
                        && std::chrono::steady_clock::now() - *m_doubleClickTime < doubleClickInterval
                        && (at - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance();
    // Used up by any press, so a fourth quick click starts a character selection instead of taking
    // the line again.
    m_doubleClickTime.reset();
    m_selecting = true;
    m_lastMouse = at;
    if (triple) {
        m_selectBy = SelectBy::Line;
        const auto line = m_text.lineAt(position);
        m_anchorUnit = {origin + line.first, origin + line.second};
        m_text.setStreamSelection(m_anchorUnit.first, m_anchorUnit.second);
    } else if (extend) {
        // The unit and anchor of the earlier gesture stay in force here.
        selectTo(position);
    } else {
        m_selectBy = SelectBy::Character;
        m_text.setStreamSelection(origin + position, origin + position);
    }
}

void SelectionGesture::doubleClick(QPoint at)
{
    const qsizetype origin = m_text.origin();
    const auto word = m_text.wordAt(m_box.positionAt(at));
    m_selectBy = SelectBy::Word;
    m_anchorUnit = {origin + word.first, origin + word.second};
    m_text.setStreamSelection(m_anchorUnit.first, m_anchorUnit.second);
    m_selecting = true;
    m_doubleClickAt = at;
    m_doubleClickTime = std::chrono::steady_clock::now();
}

bool SelectionGesture::move(QPoint at)
{
    if (!m_selecting)
        return false;
    m_lastMouse = at;
    const bool outside = at.y() < 0 || at.y() >= m_box.height();
    // Starting a running timer restarts its interval, so steady mouse movement would keep putting
    // off the scroll.
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start();
    else if (!outside)
        m_autoScroll.stop();
    selectTo(m_box.positionAt(at));
    return true;
}

bool SelectionGesture::release()
{
    if (!m_selecting)
        return false;
    // The double-click time is kept, as this release comes before a possible third click.
    m_selecting = false;
    m_autoScroll.stop();
    return true;
}

void SelectionGesture::cancel()
{
    m_selecting = false;
    m_autoScroll.stop();
    m_doubleClickTime.reset();
}

// Extends the selection from its anchor to position, by the unit the first click chose.
void SelectionGesture::selectTo(qsizetype position)
{
    const qsizetype origin = m_text.origin();
    if (m_selectBy == SelectBy::Character) {
        m_text.setStreamSelection(m_text.selectionAnchor(), origin + position);
        return;
    }
    const auto unit = m_selectBy == SelectBy::Word ? m_text.wordAt(position) : m_text.lineAt(position);
    // Text trimmed during the drag may have taken the anchor unit, so its ends are held at the
    // origin or later.
    const qsizetype first = std::max(m_anchorUnit.first, origin);
    const qsizetype last = std::max(m_anchorUnit.second, origin);
    // With the word 10 to 15 as anchor, dragging to 3 to 7 selects from 15 back to 3, and to 20 to
    // 24 from 10 to 24; the anchor word stays whole either way.
    if (origin + unit.first < first)
        m_text.setStreamSelection(last, origin + unit.first);
    else
        m_text.setStreamSelection(first, std::max(last, origin + unit.second));
}

// A drag held above or below the view scrolls it, a row at a time.
void SelectionGesture::scrollHeldDrag()
{
    m_box.scrollRows(m_lastMouse.y() < 0 ? -1 : 1);
    // The mouse has not moved, but other text now lies under it.
    selectTo(m_box.positionAt(m_lastMouse));
}
