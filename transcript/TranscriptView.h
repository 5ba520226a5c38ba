#pragma once

#include "TranscriptText.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QStringView>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class QMenu;
class QPainter;
class QTextCharFormat;
class QTextLayout;
class QTimer;

/// The transcript box: a read-only, word-wrapping, multi-line view of a
/// TranscriptText, which holds the exact text and its rows.
///
/// Only the program writes the text. Only the rows in view are laid out and
/// painted. The user can select with the mouse (drag, double-click for a
/// word, triple-click for a line, Shift+click to extend) and copy what is
/// selected, also while the keyboard focus is elsewhere.
class TranscriptView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    /// The most characters the transcript holds.
    static constexpr qsizetype MaxLength = TranscriptText::MaxLength;
    /// What a trim keeps at the most, so that trims come in batches.
    static constexpr qsizetype TrimmedLength = MaxLength / 4 * 3;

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

    /// The caret, a character position from 0 to length(). Setting it scrolls
    /// the view so that the caret is in view; at length() the view follows the end.
    [[nodiscard]] qsizetype caretPosition() const { return m_caret; }
    void setCaretPosition(qsizetype position);

    /// The selection as character positions, start <= end; equal when nothing
    /// is selected. It stays on the same characters while text arrives.
    [[nodiscard]] qsizetype selectionStart() const;
    [[nodiscard]] qsizetype selectionEnd() const;
    [[nodiscard]] bool hasSelection() const { return selectionStart() < selectionEnd(); }
    /// What is selected as it is copied: line breaks as LF, lone CRs left out.
    [[nodiscard]] QString selectedText() const;
    /// Selects from anchor to position (either order); out-of-range values are clamped.
    void setSelection(qsizetype anchor, qsizetype position);
    void selectAll();
    void clearSelection();
    /// Puts what is selected on the clipboard; without a selection, nothing.
    void copy() const;

Q_SIGNALS:
    /// The box has received the keyboard focus, by any route.
    void gotFocus();
    void selectionChanged();

    // For assistive technology: what changed in the text and where the caret went.
    /// `count` characters were added at the end and now start at `position`
    /// (older lines dropped to stay within MaxLength are not reported).
    void textAppended(qsizetype position, qsizetype count);
    /// The whole text was replaced, by setText or by an append longer than
    /// MaxLength; `previous` is what it was before.
    void textReplaced(const QString &previous);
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
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent *event) override;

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
    enum class SelectBy { Character, Word, Line };
    using Row = TranscriptText::Row;

    [[nodiscard]] QColor textColor() const;
    void onTrimmed(qsizetype characters, qsizetype blocks);
    void onReplaced(const QString &previous);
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

    // Selection, kept as stream positions (see TranscriptText::origin).
    [[nodiscard]] qsizetype positionAt(QPoint point) const;
    void selectTo(qsizetype position);
    void setStreamSelection(qsizetype anchor, qsizetype active);
    void offerSelection() const;
    [[nodiscard]] QMenu *contextMenu();

    TranscriptText m_model;
    qsizetype m_caret = 0;
    mutable std::unordered_map<qsizetype, CachedHeight> m_heights; // by block stream start
    mutable qreal m_heightsWidth = -1;
    qreal m_tabStop = 0;
    qreal m_plainRowHeight = 0; // of a row that isPlainRow, 0 if the font lacks Hangul
    QTimer *m_rangeTimer = nullptr;
    QElapsedTimer m_sinceRangeUpdate;
    bool m_rangeDirty = false;
    bool m_followEnd = true;
    bool m_adjusting = false;
    bool m_painting = false;

    qsizetype m_anchor = 0; // stream positions; equal when nothing is selected
    qsizetype m_active = 0;
    SelectBy m_selectBy = SelectBy::Character;
    std::pair<qsizetype, qsizetype> m_anchorUnit; // the word or line first selected
    bool m_selecting = false;
    QPoint m_lastMouse;
    QPoint m_doubleClickAt;
    QElapsedTimer m_sinceDoubleClick;
    QBasicTimer m_autoScroll;
};
