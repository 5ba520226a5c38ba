#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QStringView>

#include <unordered_map>
#include <vector>

class QTextLayout;
class QTimer;

/// The transcript box: a read-only, word-wrapping, multi-line text view whose
/// model is the exact transcript string (CR LF and lone CR kept as they are).
///
/// Only the program writes the text. Appending costs in proportion to the
/// appended text, and the text never grows past MaxLength characters: the
/// oldest whole lines are dropped in batches. Only the lines in view are laid
/// out and painted.
class TranscriptView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    /// The most characters the transcript holds.
    static constexpr qsizetype MaxLength = 4'194'304;
    /// What a trim keeps at the most, so that trims come in batches.
    static constexpr qsizetype TrimmedLength = MaxLength / 4 * 3;

    explicit TranscriptView(QWidget *parent = nullptr);
    ~TranscriptView() override;
    Q_DISABLE_COPY_MOVE(TranscriptView)

    /// The whole transcript.
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] qsizetype length() const { return m_text.size(); }
    /// Replaces the whole transcript; an empty text empties it.
    void setText(const QString &text);
    /// Adds the text at the end, exactly as given.
    void appendText(QStringView text);

    /// The caret, a character position from 0 to length(). Setting it scrolls
    /// the view so that the caret is in view; at length() the view follows the end.
    [[nodiscard]] qsizetype caretPosition() const { return m_caret; }
    void setCaretPosition(qsizetype position);

Q_SIGNALS:
    /// The box has received the keyboard focus, by any route.
    void gotFocus();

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
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct CachedHeight
    {
        qsizetype end = 0;
        qreal height = 0;
    };

    void replaceText(QStringView text);
    [[nodiscard]] QColor textColor() const;

    // Text index: display blocks, each starting a new visual row.
    void indexFrom(qsizetype from);
    void splitOpenBlock(qsizetype segmentEnd, bool lineClosed);
    [[nodiscard]] qsizetype findSplit(qsizetype start, qsizetype segmentEnd) const;
    [[nodiscard]] bool canStartRow(qsizetype position, bool allowMark) const;
    [[nodiscard]] static qsizetype trimCut(QStringView text);
    void trimToBound();
    [[nodiscard]] qsizetype lastBlock() const { return static_cast<qsizetype>(m_blocks.size()) - 1; }
    [[nodiscard]] qsizetype blockEnd(qsizetype block) const;
    [[nodiscard]] qsizetype blockOf(qsizetype position) const;
    [[nodiscard]] QString displayText(qsizetype block) const;

    // Layout of single blocks, done only for blocks in or next to the view.
    [[nodiscard]] qreal lineWidth() const;
    qreal layoutBlock(qsizetype block, QTextLayout &layout) const;
    [[nodiscard]] qreal blockHeight(qsizetype block) const;

    // Scrolling: the scroll bar counts blocks; its value is the block at the top.
    void scheduleRangeUpdate();
    void updateRange();
    void scrollToBlock(qsizetype block);
    void setScrollValue(qsizetype value);

    QString m_text;
    qsizetype m_caret = 0;
    std::vector<qsizetype> m_blocks{0};
    // Block heights by the block's position in the stream since the last
    // replace: m_heightsOrigin is where the text now starts in it.
    mutable std::unordered_map<qsizetype, CachedHeight> m_heights;
    qsizetype m_heightsOrigin = 0;
    mutable qreal m_heightsWidth = -1;
    qreal m_tabStop = 0;
    QTimer *m_rangeTimer = nullptr;
    QElapsedTimer m_sinceRangeUpdate;
    bool m_rangeDirty = false;
    bool m_followEnd = true;
    bool m_adjusting = false;
    bool m_painting = false;
};
