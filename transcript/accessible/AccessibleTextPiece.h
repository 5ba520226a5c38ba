#pragma once

#include "AccessibleOffsets.h"

#include <QAccessible>
#include <QString>

#include <utility>

/// A piece of accessible text for Qt's own boundary search, which reads its
/// text through text(0, characterCount()) and counts UTF-16 units; nothing
/// in it is selected, and it has no geometry.
class AccessibleTextPiece final : public QAccessibleTextInterface
{
public:
    explicit AccessibleTextPiece(QString text)
        : m_text(std::move(text))
    {
    }

    [[nodiscard]] QString text(int startOffset, int endOffset) const override
    {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    [[nodiscard]] int characterCount() const override { return AccessibleOffsets::toOffset(m_text.size()); }

    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    [[nodiscard]] int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    [[nodiscard]] QRect characterRect(int) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    [[nodiscard]] QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString m_text;
};
