#pragma once

#include <QByteArrayView>
#include <QString>

class Cp949Table;
class TextWriter;

/// Turns a stream of the Korean double-byte code page 949 (the Unified Hangul
/// Code, a superset of EUC-KR) that comes in pieces into text, giving the
/// same text however the stream is cut. The conversion is the system's,
/// read once into Cp949Table.
///
/// A lead byte that ends a piece is held back until its trail byte arrives.
/// A byte that starts no character of the code page becomes U+FFFD on its
/// own, and decoding goes on with the byte after it; a lead byte with a trail
/// that does not fit it becomes U+FFFD, and the trail is read afresh.
class Cp949StreamDecoder final
{
public:
    Cp949StreamDecoder();
    Q_DISABLE_COPY_MOVE(Cp949StreamDecoder)

    /// Whether the system has the code page (Cp949Table::isValid).
    [[nodiscard]] bool isValid() const;
    /// The text of the next piece of the stream, up to its last whole character.
    [[nodiscard]] QString decode(QByteArrayView bytes);
    /// The same text as decode(), written into `out` (TextWriter::roomFor
    /// the bytes) in the same walk, line feeds and all. The U+FFFD of
    /// brokenCarryOver() is a piece of its own for the line-break rule, as
    /// it is a text of its own for the transcript.
    void decodeInto(QByteArrayView bytes, TextWriter &out);
    /// The end of the stream: a lead byte left waiting becomes U+FFFD.
    [[nodiscard]] QString finish();
    /// Forgets a held-back lead byte; the next piece starts a new stream.
    void reset();
    /// Whether the last piece ended on a lead byte, whose trail is awaited.
    [[nodiscard]] bool holdsPartialCharacter() const { return m_heldLead != NoLead; }
    /// How many bytes of that character have come: 0 or 1.
    [[nodiscard]] qsizetype heldByteCount() const { return holdsPartialCharacter() ? 1 : 0; }
    /// How many characters at the start of the last decode()'s text are
    /// U+FFFD for a lead byte held back from the piece before, whose trail
    /// turned out not to fit it: 0 or 1.
    [[nodiscard]] qsizetype brokenCarryOver() const { return m_brokenCarryOver; }

private:
    template <typename Sink>
    void decodeInto(QByteArrayView bytes, Sink &out); // for decode() and the transcript

    // No lead byte is below 0x80, so 0 stands for none.
    static constexpr uchar NoLead = 0;

    const Cp949Table &m_table;
    uchar m_heldLead = NoLead;
    qsizetype m_brokenCarryOver = 0;
};
