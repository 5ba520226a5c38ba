#include "Cp949StreamDecoder.h"

#include <algorithm>
#include <utility>

namespace {

// 0x80 and 0xFF are no lead bytes; C9 and FE lead only the user-defined
// rows, which the code page leaves empty.
constexpr bool neverStartsACharacter(unsigned char byte)
{
    return byte == 0x80 || byte == 0xC9 || byte == 0xFE || byte == 0xFF;
}

// Where the character `count` characters on from `from` starts. Each byte
// below 0x80 is a character of its own; any other starts a pair.
qsizetype afterCharacters(const QByteArray &bytes, qsizetype from, qsizetype count)
{
    while (count-- > 0)
        from += static_cast<unsigned char>(bytes[from]) < 0x80 ? 1 : 2;
    return from;
}

} // namespace

Cp949StreamDecoder::Cp949StreamDecoder()
    : m_converter(Cp949Converter::Direction::ToUtf16) // straight into the QString
{
}

QString Cp949StreamDecoder::decode(QByteArray bytes)
{
    const qsizetype carried = m_held.size();
    if (carried > 0)
        bytes.prepend(std::exchange(m_held, {}));
    m_brokenCarryOver = 0;

    // Every byte gives at most one UTF-16 unit: ASCII one, a pair one.
    QString text(bytes.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<char *>(text.data());
    const qsizetype outBytes = text.size() * qsizetype(sizeof(char16_t));
    qsizetype read = 0;
    qsizetype written = 0;
    while (read < bytes.size()) {
        const Cp949Converter::Result step = m_converter.convert(
            bytes.constData() + read, bytes.size() - read, out + written, outBytes - written);
        written += step.written;
        if (step.stop == Cp949Converter::Stop::End)
            break;
        // Where the converter stopped is not always where the trouble
        // starts: glibc steps over some pairs it rejects (A2 E8, for one)
        // before it says so. Every character it did convert is one UTF-16 unit, though, so
        // the stop is found by counting those off from where the call began.
        read = afterCharacters(bytes, read, step.written / qsizetype(sizeof(char16_t)));
        if (step.stop == Cp949Converter::Stop::Incomplete) {
            m_held = bytes.sliced(read); // a lone lead byte
            break;
        }
        // Invalid (OutputFull cannot happen with the size above; it is taken
        // the same way rather than looping): one byte is replaced, and the
        // next is read as the start of a character.
        if (read == 0 && carried > 0)
            m_brokenCarryOver = 1;
        // Bytes that start no character whatever follows them are replaced
        // here in one go: a call into the converter for each would make an arrival
        // of nothing but such bytes many times slower than any other.
        do {
            const char16_t replacement = QChar::ReplacementCharacter;
            std::copy_n(reinterpret_cast<const char *>(&replacement), sizeof replacement, out + written);
            written += qsizetype(sizeof replacement);
            ++read;
        } while (read < bytes.size() && neverStartsACharacter(static_cast<unsigned char>(bytes[read])));
    }
    text.truncate(written / qsizetype(sizeof(char16_t)));
    return text;
}

QString Cp949StreamDecoder::finish()
{
    if (m_held.isEmpty())
        return {};
    m_held.clear();
    return QString(QChar::ReplacementCharacter);
}

void Cp949StreamDecoder::reset()
{
    m_held.clear();
    m_brokenCarryOver = 0;
}

