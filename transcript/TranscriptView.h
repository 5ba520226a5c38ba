#pragma once

#include "RateLimiter.h"
#include "TranscriptText.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringView>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class QMenu;
class QPainter;
class SelectionGesture;
class QTextCharFormat;
class QTextLayout;

/// The transcript box: a read-only, word-wrapping, multi-line view of a
/// TranscriptText, which holds the exact text, its rows and its selection;
/// whoever watches the text connects to textModel().
///
/// Only the program writes the text. Only the rows in view are laid out and
/// painted. The user can select with the mouse (SelectionGesture) and copy
/// what is selected, also while the keyboard focus is elsewhere. Disabled or
/// hidden, the box drops any gesture it was in the middle of.
class TranscriptView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TranscriptView(QWidget *parent = nullptr);
    ~TranscriptView() override;
    Q_DISABLE_COPY_MOVE(TranscriptView)

    [[nodiscard]] const TranscriptText &textModel() const { return m_model; }
    [[nodiscard]] QString text() const { return m_model.text(); }
    [[nodiscard]] qsizetype length() const { return m_model.length(); }
    /// Replaces the whole transcript; an empty text empties it.
    void setText(const QString &text);
    /// Adds the text at the end, exactly as given.
    void appendText(QStringView text);
    /// Adds what `write` writes straight into the text (TranscriptText::appendWritten).
    void appendWritten(qsizetype room, const std::function<qsizetype(TextWriter &)> &write);

    /// The caret, a character position from 0 to length(). Setting it scrolls
    /// the view so that the caret is in view; at length() the view follows the end.
    [[nodiscard]] qsizetype caretPosition() const { return m_caret; }
    void setCaretPosition(qsizetype position);

    /// The text's selection (TranscriptText::selectionStart and the rest).
    [[nodiscard]] qsizetype selectionStart() const { return m_model.selectionStart(); }
    [[nodiscard]] qsizetype selectionEnd() const { return m_model.selectionEnd(); }
    [[nodiscard]] bool hasSelection() const { return m_model.hasSelection(); }
    [[nodiscard]] QString selectedText() const { return m_model.selectedText(); }
    /// Selects from anchor to position (either order); out-of-range values are clamped.
    void setSelection(qsizetype anchor, qsizetype position) { m_model.setSelection(anchor, position); }
    void selectAll();
    void clearSelection() { m_model.clearSelection(); }
    /// Puts what is selected on the clipboard; without a selection, nothing.
    void copy() const;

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
    struct CachedHeight
    {
        qsizetype end = 0;
        qreal height = 0;
    };
    struct PlacedBlock
    {
        qsizetype block = 0;
        qreal y = 0;
    };
    using Row = TranscriptText::Row;

    [[nodiscard]] QColor textColor() const;
    void onTrimmed(qsizetype characters, qsizetype blocks);
    void onReplaced();
    void updateWrapWidth(bool newFont);

    // Layout of single rows, done only for blocks in or next to the view.
    [[nodiscard]] qreal lineWidth() const;
    qreal layoutRow(Row row, QTextLayout &layout) const;
    [[nodiscard]] qreal rowHeight(Row row) const;
    [[nodiscard]] qreal blockHeight(qsizetype block) const;
    [[nodiscard]] bool isPlainRow(QStringView shown) const;
    bool layoutPlainRows(const std::vector<QString> &texts, QTextLayout &layout) const;
    void drawBlock(QPainter &painter, qsizetype block, qreal y, const QTextCharFormat &selected) const;
    /// Walks blocks from `from` by `step` (+1 or -1), handing each to `visit`,
    /// until they fill `height`; returns the last block walked and what they fill.
    std::pair<qsizetype, qreal> stackBlocks(qsizetype from, int step, qreal height,
                                            const std::function<void(qsizetype)> &visit = {}) const;
    /// The blocks in view, top to bottom, each with the y of its top.
    [[nodiscard]] std::vector<PlacedBlock> blocksInView() const;

    // Scrolling: the scroll bar counts blocks; its value is the block at the top.
    void scheduleRangeUpdate();
    void updateRange();
    void scrollToBlock(qsizetype block);
    void setScrollValue(qsizetype value);

    /// The character position under a point of the viewport.
    [[nodiscard]] qsizetype positionAt(QPoint point) const;
    void offerSelection() const;
    [[nodiscard]] QMenu *contextMenu();

    TranscriptText m_model;
    qsizetype m_caret = 0;
    mutable std::unordered_map<qsizetype, CachedHeight> m_heights; // by block stream start
    mutable qreal m_heightsWidth = -1;
    qreal m_tabStop = 0;
    qreal m_plainRowHeight = 0; // of a row that isPlainRow, 0 if the font lacks Hangul
    RateLimiter m_rangeUpdates;
    bool m_rangeDirty = false;
    bool m_followEnd = true;
    bool m_adjusting = false;
    bool m_painting = false;

    SelectionGesture *m_gesture;
};
