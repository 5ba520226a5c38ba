#include "ControlPictures.h"

namespace {
constexpr char16_t FirstControlPicture = u'\u2400';
constexpr char16_t DeletePicture = u'\u2421';
constexpr char16_t Delete = 0x7f;

bool hasPicture(char16_t u)
{
    return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == Delete;
}
} // namespace

QChar shownCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (!hasPicture(u))
        return c;
    return QChar(u == Delete ? DeletePicture : static_cast<char16_t>(FirstControlPicture + u));
}

QString withControlPictures(QStringView text)
{
    QString shown = text.toString();
    // Most text has no control character: then the copy is all there is to do.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (hasPicture(shown[i].unicode()))
            shown[i] = shownCharacter(shown[i]);
    }
    return shown;
}
