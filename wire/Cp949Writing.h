#pragma once

#include <QByteArrayView>

class Cp949StreamDecoder;
class TextWriter;

/// The text that decoder.decode(bytes) gives, written into `out` in one walk
/// over the bytes (Cp949Table for the pairs); the decoder keeps what it
/// keeps between pieces, a held lead byte. Returns how many characters at
/// the start are U+FFFD for a held lead whose trail did not fit it
/// (Cp949StreamDecoder::brokenCarryOver): a piece of their own for the
/// line-break rule.
qsizetype decodeCp949Into(Cp949StreamDecoder &decoder, QByteArrayView bytes, TextWriter &out);
