#pragma once

#include <QStringView>
#include <QtGlobal>

#include <memory>

/// The transcript's characters in a block of its own: the text, with room
/// in front of it (what trims dropped) and behind it (for what arrives).
///
/// Dropping the front moves nothing: only the text's start moves on. The
/// text moves to the front of the block only when the room behind runs out
/// and the front has enough; a larger block is made only when the whole
/// block is too small. The block is made on first use and kept when the
/// text is replaced or emptied, so that a flood after a reconnect writes
/// into pages already faulted in.
///
/// Readers get views, never a copy that shares the block: whoever keeps
/// text across a change takes a copy of their own (QStringView::toString).
class TextStorage final
{
public:
    TextStorage() = default;
    Q_DISABLE_COPY_MOVE(TextStorage)

    /// Valid until the next change of the storage.
    [[nodiscard]] QStringView text() const { return {m_block.get() + m_begin, m_size}; }
    [[nodiscard]] qsizetype size() const { return m_size; }

    /// Room for `room` characters behind the text, in a block of at least
    /// `blockSize` when one must be made; returns where they go. The text
    /// may move, so views of it taken before are stale.
    char16_t *makeRoom(qsizetype room, qsizetype blockSize);
    /// The first `count` characters of the room join the text.
    void extend(qsizetype count) { m_size += count; }
    /// The first `count` characters go; what stays does not move.
    void dropFront(qsizetype count)
    {
        m_begin += count;
        m_size -= count;
    }
    /// The text becomes `text`, which may be a part of the text itself.
    void assign(QStringView text, qsizetype blockSize);

private:
    std::unique_ptr<char16_t[]> m_block;
    qsizetype m_capacity = 0;
    qsizetype m_begin = 0;
    qsizetype m_size = 0;
};
