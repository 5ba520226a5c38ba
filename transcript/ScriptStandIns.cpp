#include "ScriptStandIns.h"

#include "ShownCharacters.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QList>

#include <array>
#include <utility>

namespace {

// The scripts that Qt shapes only in a font made for them, each with the
// writing system a font claims when it is.
constexpr std::array<std::pair<QChar::Script, QFontDatabase::WritingSystem>, 14> ShapedOnly{{
    {QChar::Script_Syriac, QFontDatabase::Syriac},
    {QChar::Script_Thaana, QFontDatabase::Thaana},
    {QChar::Script_Devanagari, QFontDatabase::Devanagari},
    {QChar::Script_Bengali, QFontDatabase::Bengali},
    {QChar::Script_Gurmukhi, QFontDatabase::Gurmukhi},
    {QChar::Script_Gujarati, QFontDatabase::Gujarati},
    {QChar::Script_Oriya, QFontDatabase::Oriya},
    {QChar::Script_Tamil, QFontDatabase::Tamil},
    {QChar::Script_Telugu, QFontDatabase::Telugu},
    {QChar::Script_Kannada, QFontDatabase::Kannada},
    {QChar::Script_Malayalam, QFontDatabase::Malayalam},
    {QChar::Script_Sinhala, QFontDatabase::Sinhala},
    {QChar::Script_Khmer, QFontDatabase::Khmer},
    {QChar::Script_Nko, QFontDatabase::Nko},
}};

// Below Syriac every script is one that any font with its characters draws.
constexpr char16_t FirstShapedOnly = 0x0700;

// White square, in the Korean fonts' symbols; the replacement character if
// the font has not got it.
constexpr char16_t Box = u'\u25A1';
// Marks take no room in a row (the model measures them so): in place of one,
// a character that draws nothing and takes no room either.
constexpr char16_t Nothing = u'\u2060';

} // namespace

ScriptStandIns::ScriptStandIns(const QFont &font)
{
    const QList<QFontDatabase::WritingSystem> claimed = QFontDatabase::writingSystems();
    for (const auto &[script, system] : ShapedOnly) {
        if (!claimed.contains(system))
            m_scripts.set(script);
    }
    if (QFontMetricsF(font).inFont(QChar(Box)))
        m_box = Box;
}

bool ScriptStandIns::standsIn(char16_t unit) const
{
    return unit >= FirstShapedOnly && !QChar::isSurrogate(unit) && m_scripts.test(QChar::script(unit));
}

qsizetype ScriptStandIns::firstStoodIn(QStringView text) const
{
    if (m_scripts.none())
        return -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (standsIn(text[i].unicode()))
            return i;
    }
    return -1;
}

QString ScriptStandIns::drawable(const QString &text) const
{
    const qsizetype first = firstStoodIn(text);
    return first < 0 ? text : boxedFrom(text, first);
}

QString ScriptStandIns::drawable(QStringView text) const
{
    const qsizetype first = firstStoodIn(text);
    return first < 0 ? text.toString() : boxedFrom(text, first);
}

QString ScriptStandIns::boxedFrom(QStringView text, qsizetype first) const
{
    QString drawn = text.toString();
    QChar *unit = drawn.data();
    for (qsizetype i = first; i < drawn.size(); ++i) {
        if (standsIn(unit[i].unicode()))
            unit[i] = QChar(ShownCharacters::takesNoRoom(unit[i].unicode()) ? Nothing : m_box);
    }
    return drawn;
}
