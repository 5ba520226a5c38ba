#pragma once

#include "EncodingDetector.h"
#include "Utf8StreamDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

class Cp949Encoder;
class Cp949Table;
class Cp949StreamDecoder;
class TextWriter;

/// The text encoding of one connection, both ways, chosen from what the
/// server sends: UTF-8, or the Korean code page 949 that older Korean chat
/// servers and clients speak.
///
/// A connection starts in UTF-8, undecided. Its bytes are judged as one
/// stream (EncodingDetector), so the encoding it settles on does not depend
/// on how the network cut them: code page 949 once the bytes are no UTF-8
/// but are code page 949 with a Hangul syllable among them; UTF-8 once they
/// are no code page 949 but are UTF-8 with a character beyond ASCII. A line
/// that is neither is noise, shown as UTF-8, and decides nothing. Once
/// settled, nothing is judged any more, until reset().
///
/// While undecided, bytes beyond ASCII that could still be either are held
/// back rather than shown in a reading that may turn out wrong, until one
/// of: the decision; the end of their line; a whole UTF-8 character of three
/// or four bytes (so that UTF-8 Hangul shows at once); HoldLimit bytes; a
/// piece that starts with a byte no character can continue into (a sync
/// byte); or releaseHeld(), which the socket calls after a short time.
/// Bytes let go undecided are shown as UTF-8. Text once returned is never
/// taken back: what the decision changes is how the bytes after it read.
class WireTextCodec final
{
public:
    enum class Encoding { Utf8, Cp949 };

    /// The most bytes held back undecided.
    static constexpr qsizetype HoldLimit = 1024;

    WireTextCodec();
    ~WireTextCodec();
    Q_DISABLE_COPY_MOVE(WireTextCodec)

    /// The text of the next piece of the stream, as far as it can be shown.
    [[nodiscard]] QString decode(QByteArray bytes);
    /// The same as decode(), written into `out` in one walk over the bytes
    /// (the decoders' decodeInto), once the encoding
    /// is settled: false, with nothing taken, while undecided.
    [[nodiscard]] bool decodeInto(QByteArrayView bytes, TextWriter &out);
    /// The end of the stream: held bytes are shown as UTF-8, a character left
    /// incomplete becomes U+FFFD.
    [[nodiscard]] QString finish();
    /// A new connection: held bytes are forgotten, and the encoding is UTF-8
    /// again, undecided, until the new server settles it.
    void reset();

    /// Whether undecided bytes are held back that releaseHeld() would show.
    [[nodiscard]] bool holdsUndecidedText() const;
    /// Shows the undecided bytes held back, as UTF-8, but for a character
    /// either reading still waits on the rest of.
    [[nodiscard]] QString releaseHeld();

    /// Whether bytes are held that the text returned so far leaves out.
    [[nodiscard]] bool holdsPartialCharacter() const;
    /// How many bytes are held, undecided or the start of a character: what
    /// the next piece's room must allow for beside its own bytes.
    [[nodiscard]] qsizetype heldByteCount() const;
    /// How many characters at the start of the last decode()'s text come
    /// from bytes of the pieces before: held back undecided, or the start of
    /// a character that the new piece showed to be broken (U+FFFD).
    [[nodiscard]] qsizetype carriedOver() const { return m_carriedOver; }

    /// Text to send, in the connection's encoding.
    [[nodiscard]] QByteArray encode(QStringView text) const;
    [[nodiscard]] Encoding encoding() const { return m_encoding; }
    /// Whether the encoding is fixed until reset().
    [[nodiscard]] bool isSettled() const { return m_settled; }
    /// Where in the stream the byte that settled it was (counted from 0 at
    /// reset()); -1 while undecided.
    [[nodiscard]] qint64 decidingByte() const { return m_decidingByte; }

private:
    [[nodiscard]] QString decodeUndecided(const QByteArray &bytes);
    void settle(Encoding encoding, qsizetype rest, const QByteArray &bytes, QString &text);
    void release(qsizetype count, QString &text);
    [[nodiscard]] qsizetype awaitedTail() const;
    template <typename Decoder>
    void show(Decoder &decoder, QByteArray bytes, qsizetype earlier, QString &text);

    Utf8StreamDecoder m_utf8;
    // Made when a connection first needs them, kept for the next one.
    std::unique_ptr<Cp949StreamDecoder> m_cp949;
    std::unique_ptr<Cp949Encoder> m_cp949Encoder;
    const Cp949Table *m_table = nullptr; // the detector's pairs

    EncodingDetector m_detector;
    // Undecided bytes not shown yet. Shown text ends at a UTF-8 character
    // boundary; the code page 949 reading may be inside a pair there, whose
    // lead (already shown) is m_leadBeforeHeld.
    QByteArray m_held;
    unsigned char m_leadBeforeHeld = 0;
    // Where in m_held the bytes of the piece being decoded begin.
    qsizetype m_heldFromEarlier = 0;
    // After noise: shown as UTF-8 as it comes until a sync byte.
    bool m_inNoise = false;
    qint64 m_streamOffset = 0;
    qint64 m_decidingByte = -1;
    qsizetype m_carriedOver = 0;
    Encoding m_encoding = Encoding::Utf8;
    bool m_settled = false;
};
