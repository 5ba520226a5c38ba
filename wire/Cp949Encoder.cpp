#include "Cp949Encoder.h"

#include "Cp949Table.h"

#include <QChar>

Cp949Encoder::Cp949Encoder()
    : m_table(Cp949Table::instance())
{
}

bool Cp949Encoder::isValid() const
{
    return m_table.isValid();
}

QByteArray Cp949Encoder::encode(QStringView text) const
{
    // A UTF-16 unit gives at most two bytes; a surrogate pair gives one "?".
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char *out = bytes.data();
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    while (in != end) {
        const char16_t unit = *in++;
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (const quint16 pair = m_table.encode(unit); pair != Cp949Table::NoPair) {
            *out++ = static_cast<char>(pair >> 8);
            *out++ = static_cast<char>(pair & 0xFF);
        } else {
            // A character the code page lacks, or a lone surrogate: one "?"
            // for the whole character.
            *out++ = '?';
            if (QChar::isHighSurrogate(unit) && in != end && QChar::isLowSurrogate(*in))
                ++in;
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}
