#include "Cp949Encoder.h"

#include <QChar>

namespace {

constexpr qsizetype UnitBytes = sizeof(char16_t);

} // namespace

Cp949Encoder::Cp949Encoder()
    : m_converter(Cp949Converter::Direction::FromUtf16)
{
}

QByteArray Cp949Encoder::encode(QStringView text) const
{
    // A UTF-16 unit gives at most two bytes; a surrogate pair gives one "?".
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const char *>(text.utf16());
    const qsizetype inBytes = text.size() * UnitBytes;
    qsizetype read = 0;
    qsizetype written = 0;
    while (read < inBytes) {
        const Cp949Converter::Result step =
            m_converter.convert(in + read, inBytes - read, bytes.data() + written, bytes.size() - written);
        read += step.read;
        written += step.written;
        if (step.stop == Cp949Converter::Stop::End)
            break;
        // A character the code page lacks, a lone surrogate, or one cut off
        // at the end: one "?" for the whole character.
        const qsizetype unit = read / UnitBytes;
        const bool pair = unit + 1 < text.size() && QChar::isHighSurrogate(text[unit].unicode())
                          && QChar::isLowSurrogate(text[unit + 1].unicode());
        bytes[written++] = '?';
        read += (pair ? 2 : 1) * UnitBytes;
    }
    bytes.truncate(written);
    return bytes;
}
