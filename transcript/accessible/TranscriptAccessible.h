#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

class CharacterOffsets;
class QObject;
class TranscriptView;

/// What assistive technology (a screen reader over AT-SPI) sees of the
/// transcript box: read-only multi-line text whose content, length and caret
/// are those of the box, read through its public interface only. The text is
/// what the box shows (control characters as their pictures, one for one),
/// and offsets count characters, not UTF-16 units.
class TranscriptAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TranscriptAccessible(TranscriptView *view);

    // QAccessibleInterface
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface: at most one selection, the user's; only the
    // program moves the caret, as it alone writes the text.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    [[nodiscard]] int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    [[nodiscard]] int cursorPosition() const override;
    void setCursorPosition(int) override {}
    [[nodiscard]] QString text(int startOffset, int endOffset) const override;
    [[nodiscard]] int characterCount() const override;
    // In screen coordinates, for magnifiers and a screen reader's mouse
    // review: only characters of the rows in view have a place; elsewhere
    // an empty rectangle, and -1 for a point on no character.
    [[nodiscard]] QRect characterRect(int offset) const override;
    [[nodiscard]] int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override {}
    [[nodiscard]] QString attributes(int offset, int *startOffset, int *endOffset) const override;
    [[nodiscard]] QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const override;
    [[nodiscard]] QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                       int *startOffset, int *endOffset) const override;
    [[nodiscard]] QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int *startOffset, int *endOffset) const override;

private:
    enum class Side { Before, At, After };
    [[nodiscard]] const TranscriptView &view() const;
    [[nodiscard]] QString textNear(Side side, int offset, QAccessible::TextBoundaryType boundaryType,
                                   int *startOffset, int *endOffset) const;
    [[nodiscard]] TranscriptView &view();
    [[nodiscard]] const CharacterOffsets &offsets() const;
};
