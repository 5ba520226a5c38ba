#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

/// Where a decoder's decode() writes: the characters exactly as decoded,
/// with no line-break rule, into a text with room for one UTF-16 unit a
/// byte (what no encoding here exceeds). The decoders' walks are written
/// once for this and for the transcript's TextWriter, which offers the same
/// members with the line-break rule applied.
class DecodedText final
{
public:
    explicit DecodedText(qsizetype room)
        : m_text(room, Qt::Uninitialized)
        , m_begin(reinterpret_cast<char16_t *>(m_text.data()))
        , m_end(m_begin)
    {
    }
    Q_DISABLE_COPY_MOVE(DecodedText)

    [[nodiscard]] char16_t *end() { return m_end; }
    void advance(qsizetype count) { m_end += count; }
    void put(char16_t unit) { *m_end++ = unit; }
    /// Writes the run of ASCII bytes that starts at `from`; returns where it
    /// ends (a byte of 0x80 or more, or `end`).
    const uchar *putAscii(const uchar *from, const uchar *end)
    {
        while (from != end && *from < 0x80)
            *m_end++ = *from++;
        return from;
    }
    /// A piece matters only to the line-break rule.
    void startPiece() {}

    [[nodiscard]] QString take() &&
    {
        m_text.truncate(m_end - m_begin);
        return std::move(m_text);
    }

private:
    QString m_text;
    char16_t *m_begin;
    char16_t *m_end;
};
