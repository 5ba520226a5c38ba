#pragma once

#include "RateLimiter.h"
#include "TranscriptLayout.h"
#include "TranscriptText.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <optional>

class QMenu;
class QPainter;
class SelectionGesture;

/// The transcript box: a read-only, word-wrapping, multi-line view of a
/// TranscriptText, which holds the exact text, its rows and its selection;
/// whoever watches the text connects to textModel().
///
/// Only the program writes the text. Only the rows in view are laid out
/// (TranscriptLayout) and painted. The user can select with the mouse
/// (SelectionGesture) and copy what is selected, also while the keyboard
/// focus is elsewhere. Disabled or hidden, the box drops any gesture it was
/// in the middle of.
class TranscriptView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TranscriptView(QWidget *parent = nullptr);
    ~TranscriptView() override;
    Q_DISABLE_COPY_MOVE(TranscriptView)

    /// The text, its rows and its selection, for whoever reads or watches them.
    [[nodiscard]] const TranscriptText &textModel() const { return m_model; }
    /// What the program writes to; the box follows the model's signals.
    [[nodiscard]] TranscriptText &textModel() { return m_model; }
    /// Replaces the whole transcript; an empty text empties it.
    void setText(const QString &text);

    /// The caret, a character position from 0 to the text's length. Setting it
    /// scrolls the view so that the caret is in view; at the end the view follows it.
    [[nodiscard]] qsizetype caretPosition() const { return m_caret; }
    void setCaretPosition(qsizetype position);

    /// The text's selection is the model's (TranscriptText::selectionStart and
    /// the rest); the view changes it as the user does.
    /// Selects from anchor to position (either order); out-of-range values are clamped.
    void setSelection(qsizetype anchor, qsizetype position) { m_model.setSelection(anchor, position); }
    void selectAll();
    void clearSelection() { m_model.clearSelection(); }
    /// Puts what is selected on the clipboard; without a selection, nothing.
    void copy() const;

    /// Where the caret before the character at a position would stand, in
    /// the viewport: the top of its line; none unless its block is in view.
    [[nodiscard]] std::optional<QPointF> pointOf(qsizetype position) const;
    /// The position nearest a point of the viewport (TranscriptLayout::positionAt).
    [[nodiscard]] qsizetype positionAt(QPointF point) const;

Q_SIGNALS:
    /// The box has received the keyboard focus, by any route.
    void gotFocus();
    /// For assistive technology: where the caret went.
    void caretMoved(qsizetype position);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    [[nodiscard]] QColor textColor() const;
    void onTrimmed(qsizetype characters, qsizetype blocks);
    void onReplaced();
    void drawBlock(QPainter &painter, qsizetype block, qreal y, const QTextCharFormat &selected) const;
    void fillLeadingOfSelection(QPainter &painter, const QTextLayout &layout, QPointF at,
                                const QList<QTextLayout::FormatRange> &selections) const;

    // Scrolling: the scroll bar counts blocks; its value is the block at the top.
    [[nodiscard]] TranscriptLayout::Scroll scroll() const;
    void scheduleRangeUpdate();
    void updateRange();
    void scrollToBlock(qsizetype block);
    void setScrollValue(qsizetype value);

    void offerSelection() const;
    [[nodiscard]] QMenu *contextMenu();

    TranscriptText m_model;
    TranscriptLayout m_layout;
    qsizetype m_caret = 0;
    RateLimiter m_rangeUpdates;
    bool m_rangeDirty = false;
    bool m_followEnd = true;
    bool m_adjusting = false;
    bool m_painting = false;

    SelectionGesture *m_gesture;
};
