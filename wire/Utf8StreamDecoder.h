#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class TextWriter;

/// Turns a UTF-8 byte stream that comes in pieces into text, giving the same
/// text however the stream is cut.
///
/// A character whose bytes are split between two pieces is held back until
/// its rest arrives. Bytes that are not UTF-8 become U+FFFD as Qt's decoder
/// makes them, one for each byte that starts no valid character; nothing is
/// dropped, a byte order mark included.
///
/// Qt's own stateful decoder is not used: when a held-back character turns
/// out to be broken, it drops the byte that follows it. Nor is its
/// stateless one: one walk of its own serves both decode() and
/// decodeInto(), and reads a broken stretch without a call for each.
class Utf8StreamDecoder
{
public:
    /// The text of the next piece of the stream, up to its last whole character.
    [[nodiscard]] QString decode(QByteArray bytes);
    /// The same text as decode(), written into `out` (TextWriter::roomFor
    /// the bytes) in one walk over the bytes, line feeds and all. The
    /// U+FFFD of brokenCarryOver() is a piece of its own for the line-break
    /// rule, as it is a text of its own for the transcript.
    void decodeInto(QByteArrayView bytes, TextWriter &out);
    /// The end of the stream: a character left incomplete becomes U+FFFD.
    [[nodiscard]] QString finish();
    /// Forgets a held-back character; the next piece starts a new stream.
    void reset()
    {
        m_held.clear();
        m_brokenCarryOver = 0;
    }
    /// Whether the last piece ended inside a character, whose rest is awaited.
    [[nodiscard]] bool holdsPartialCharacter() const { return !m_held.isEmpty(); }
    /// How many bytes of that character have come.
    [[nodiscard]] qsizetype heldByteCount() const { return m_held.size(); }
    /// How many characters at the start of the text the last decode()
    /// returned are U+FFFD for bytes held back from the piece before, which
    /// the new piece showed to be no character. A held-back character that
    /// the new piece completes is not counted: it is ordinary text.
    [[nodiscard]] qsizetype brokenCarryOver() const { return m_brokenCarryOver; }

private:
    template <typename Sink>
    void decodeInto(QByteArrayView bytes, Sink &out);
    [[nodiscard]] qsizetype firstMisfit(QByteArrayView bytes) const;

    QByteArray m_held; // at most three bytes: the start of one character
    qsizetype m_brokenCarryOver = 0;
};
