#include "WireTextCodec.h"

#include "Cp949Encoder.h"
#include "Cp949StreamDecoder.h"
#include "Utf8Sequences.h"

#include <cstring>
#include <utility>

namespace {

enum class Utf8Verdict { Ascii, MultiByte, Invalid };

// Whether the bytes are UTF-8, and whether any character goes beyond ASCII.
// A valid start of a character cut off at the end counts as UTF-8: its rest
// is still to come.
Utf8Verdict judgeUtf8(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    bool multiByte = false;
    qsizetype i = 0;
    while (i < size) {
        // Plain ASCII eight bytes at a time: chat text is mostly that.
        if (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, data + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = Utf8Sequences::length(lead);
        if (length == 0)
            return Utf8Verdict::Invalid;
        for (qsizetype k = 1; k < length; ++k) {
            if (i + k == size)
                return multiByte ? Utf8Verdict::MultiByte : Utf8Verdict::Ascii;
            const unsigned char next = data[i + k];
            if (k == 1 ? !Utf8Sequences::validSecondByte(lead, next) : !Utf8Sequences::isContinuation(next))
                return Utf8Verdict::Invalid;
        }
        multiByte = true;
        i += length;
    }
    return multiByte ? Utf8Verdict::MultiByte : Utf8Verdict::Ascii;
}

} // namespace

WireTextCodec::WireTextCodec() = default;
WireTextCodec::~WireTextCodec() = default;

QString WireTextCodec::decode(QByteArray bytes)
{
    if (!m_settled)
        return decodeUnsettled(std::move(bytes));
    if (m_encoding == Encoding::Cp949)
        return m_cp949->decode(std::move(bytes));
    return m_utf8.decode(std::move(bytes));
}

QString WireTextCodec::decodeUnsettled(QByteArray bytes)
{
    const QByteArray piece = m_unsettledHeld.isEmpty() ? bytes : m_unsettledHeld + bytes;
    const Utf8Verdict verdict = judgeUtf8(piece);
    if (verdict == Utf8Verdict::MultiByte) {
        m_settled = true;
        m_unsettledHeld.clear();
        return m_utf8.decode(std::move(bytes));
    }
    if (verdict == Utf8Verdict::Invalid) {
        if (!m_cp949)
            m_cp949 = std::make_unique<Cp949StreamDecoder>();
        const Cp949StreamDecoder::Verdict cp949 = m_cp949->examine(piece);
        if (m_cp949->isValid() && cp949.valid && cp949.hangulSyllables >= 2) {
            m_settled = true;
            m_encoding = Encoding::Cp949;
            if (!m_cp949Encoder)
                m_cp949Encoder = std::make_unique<Cp949Encoder>();
            m_utf8.reset();
            m_unsettledHeld.clear();
            m_cp949->reset();
            return m_cp949->decode(piece);
        }
    }
    QString text = m_utf8.decode(std::move(bytes));
    m_unsettledHeld = piece.last(m_utf8.heldByteCount());
    return text;
}

QString WireTextCodec::finish()
{
    m_unsettledHeld.clear();
    if (m_encoding == Encoding::Cp949)
        return m_cp949->finish();
    return m_utf8.finish();
}

void WireTextCodec::reset()
{
    m_utf8.reset();
    if (m_cp949)
        m_cp949->reset();
    m_unsettledHeld.clear();
    m_encoding = Encoding::Utf8;
    m_settled = false;
}

bool WireTextCodec::holdsPartialCharacter() const
{
    return m_encoding == Encoding::Cp949 ? m_cp949->holdsPartialCharacter() : m_utf8.holdsPartialCharacter();
}

qsizetype WireTextCodec::heldByteCount() const
{
    return m_encoding == Encoding::Cp949 ? m_cp949->heldByteCount() : m_utf8.heldByteCount();
}

qsizetype WireTextCodec::brokenCarryOver() const
{
    return m_encoding == Encoding::Cp949 ? m_cp949->brokenCarryOver() : m_utf8.brokenCarryOver();
}

QByteArray WireTextCodec::encode(QStringView text) const
{
    if (m_encoding == Encoding::Cp949)
        return m_cp949Encoder->encode(text);
    return text.toUtf8();
}
