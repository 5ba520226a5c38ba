#pragma once

#include "Utf8StreamDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

class Cp949Encoder;
class Cp949StreamDecoder;

/// The text encoding of one connection, both ways, chosen from what the
/// server sends: UTF-8, or the Korean code page 949 that older Korean chat
/// servers and clients speak.
///
/// A connection starts in UTF-8 and each piece (with what the piece before
/// left unfinished) is looked at until one settles it. A piece that is valid
/// UTF-8 with a character beyond ASCII settles it on UTF-8 for good. A piece
/// that is not valid UTF-8, but whose bytes beyond ASCII are all code page
/// 949 and hold at least two Hangul syllables (U+AC00 to U+D7A3), switches
/// it to code page 949 for the rest of the connection, that piece included. Anything else is decoded as UTF-8 (invalid bytes as
/// U+FFFD) and the watch goes on: a lone pair such as B0 A1, or noise, does
/// not switch. Once settled, nothing is looked at any more.
class WireTextCodec final
{
public:
    enum class Encoding { Utf8, Cp949 };

    WireTextCodec();
    ~WireTextCodec();
    Q_DISABLE_COPY_MOVE(WireTextCodec)

    /// The text of the next piece of the stream, up to its last whole character.
    [[nodiscard]] QString decode(QByteArray bytes);
    /// The end of the stream: a character left incomplete becomes U+FFFD.
    [[nodiscard]] QString finish();
    /// A new connection: a held-back character is forgotten, and the
    /// encoding is UTF-8 again until the new server settles it.
    void reset();
    /// Whether the last piece ended inside a character, whose rest is awaited.
    [[nodiscard]] bool holdsPartialCharacter() const;
    /// How many bytes of that character have come.
    [[nodiscard]] qsizetype heldByteCount() const;
    /// How many characters at the start of the last decode()'s text are
    /// U+FFFD for bytes held back from the piece before that turned out not
    /// to be a character.
    [[nodiscard]] qsizetype brokenCarryOver() const;

    /// Text to send, in the connection's encoding.
    [[nodiscard]] QByteArray encode(QStringView text) const;
    [[nodiscard]] Encoding encoding() const { return m_encoding; }
    /// Whether the encoding is fixed until reset().
    [[nodiscard]] bool isSettled() const { return m_settled; }

private:
    [[nodiscard]] QString decodeUnsettled(QByteArray bytes);

    Utf8StreamDecoder m_utf8;
    // Made when a connection first needs them, kept for the next one.
    std::unique_ptr<Cp949StreamDecoder> m_cp949;
    std::unique_ptr<Cp949Encoder> m_cp949Encoder;
    // Until settled: the bytes m_utf8 holds back, as they came, so that the
    // next piece is judged together with them.
    QByteArray m_unsettledHeld;
    Encoding m_encoding = Encoding::Utf8;
    bool m_settled = false;
};
