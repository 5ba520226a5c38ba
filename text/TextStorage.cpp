/*
 * Finds room behind the text by the cheapest of three ways; a new text takes the same path unless
 * it already lies in the block.
 */
#include "TextStorage.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// A text slid to the front by less than its length overlaps itself, hence memmove.
void moveUnits(char16_t *to, const char16_t *from, qsizetype count)
{
    if (count > 0)
        std::memmove(to, from, static_cast<std::size_t>(count) * sizeof(char16_t));
}

} // namespace

char16_t *TextStorage::makeRoom(qsizetype room, qsizetype blockSize)
{
    if (m_begin + m_size + room <= m_capacity)
        return m_block.get() + m_begin + m_size;
    // With capacity 100, begin 40 and size 30, room for 50 would end at 120, but at 80 from the
    // front.
    if (m_size + room <= m_capacity) {
        moveUnits(m_block.get(), m_block.get() + m_begin, m_size);
    } else {
        const qsizetype capacity = std::max(m_size + room, blockSize);
        // Left uninitialised: the system hands over fresh pages, faulted in
        // only as the text reaches them.
        std::unique_ptr<char16_t[]> block(new char16_t[static_cast<std::size_t>(capacity)]);
        moveUnits(block.get(), m_block.get() + m_begin, m_size);
        m_block = std::move(block);
        m_capacity = capacity;
    }
    m_begin = 0;
    return m_block.get() + m_size;
}

void TextStorage::assign(QStringView text, qsizetype blockSize)
{
    const auto *from = reinterpret_cast<const char16_t *>(text.utf16());
    // Built-in <= leaves pointers into different arrays unordered; std::less_equal orders them
    // all.
    const std::less_equal<const char16_t *> notAfter;
    const bool inside =
        m_block && notAfter(m_block.get(), from) && notAfter(from + text.size(), m_block.get() + m_capacity);
    if (inside) {
        // A part of the text itself: kept where it is.
        m_begin = from - m_block.get();
        m_size = text.size();
        return;
    }
    // Emptied first, so that makeRoom moves no old text and counts the whole block as room.
    m_begin = 0;
    m_size = 0;
    moveUnits(makeRoom(text.size(), blockSize), from, text.size());
    m_size = text.size();
}
