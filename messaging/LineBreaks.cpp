#include "LineBreaks.h"

namespace {
constexpr char16_t Cr = u'\r';
constexpr char16_t Lf = u'\n';
} // namespace

// One pass with the same result as first turning every CR LF into LF and
// then every LF into CR LF. Text that needs nothing is left alone, unshared
// buffer and all, which is the common case for servers that send CR LF.
void NormaliseLineBreaks(QString &text)
{
    const qsizetype size = text.size();
    const QChar *const chars = text.constData();
    qsizetype missing = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (chars[i] == Lf && (i == 0 || chars[i - 1] != Cr))
            ++missing;
    }
    if (missing == 0)
        return;

    QString result;
    result.reserve(size + missing);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (chars[i] == Lf && (i == 0 || chars[i - 1] != Cr)) {
            result.append(QStringView(chars + runStart, i - runStart));
            result.append(QChar(Cr));
            runStart = i;
        }
    }
    result.append(QStringView(chars + runStart, size - runStart));
    text = std::move(result);
}
