#include "LineBreaks.h"

#include <QStringView>

namespace {
constexpr char16_t Cr = u'\r';
constexpr char16_t Lf = u'\n';

// Whether the LF at this position lacks the CR in front of it.
bool isBareLf(QStringView text, qsizetype lf)
{
    return lf == 0 || text[lf - 1] != Cr;
}
} // namespace

// One pass with the same result as first turning every CR LF into LF and
// then every LF into CR LF. Text that needs nothing is left alone, unshared
// buffer and all, which is the common case for servers that send CR LF.
// Only the line feeds are visited: the search for them is Qt's vectorised one.
void NormaliseLineBreaks(QString &text)
{
    const QStringView view(text);
    qsizetype missing = 0;
    for (qsizetype lf = view.indexOf(Lf); lf >= 0; lf = view.indexOf(Lf, lf + 1)) {
        if (isBareLf(view, lf))
            ++missing;
    }
    if (missing == 0)
        return;

    QString result;
    result.reserve(view.size() + missing);
    qsizetype runStart = 0;
    for (qsizetype lf = view.indexOf(Lf); lf >= 0; lf = view.indexOf(Lf, lf + 1)) {
        if (isBareLf(view, lf)) {
            result.append(view.sliced(runStart, lf - runStart));
            result.append(QChar(Cr));
            runStart = lf;
        }
    }
    result.append(view.sliced(runStart));
    text = std::move(result);
}
