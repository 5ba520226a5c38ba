#pragma once

#include <QFont>
#include <QString>
#include <QStringView>

#include <bitset>

/// Which characters the transcript draws as a box of its own font instead of
/// asking Qt to shape them.
///
/// Qt draws the complex scripts (Syriac and Thaana, the Indic scripts,
/// Sinhala, Khmer, N'Ko) only in a font with shaping tables for them. Where
/// no installed font claims such a script, its first character in a process
/// still has Qt open every installed family in turn to look for one, 15 to
/// 20 ms a script, and then draw a box all the same. A screen of random
/// bytes brings several such scripts at once. Drawing the box straight away
/// shows what Qt would have shown, without the search.
///
/// Every character keeps its place: each one drawn otherwise becomes one
/// box, or nothing for a mark, which takes no room; so positions in the
/// text drawn are those of the model's text.
/// Characters beyond the Basic Multilingual Plane are left to Qt.
class ScriptStandIns final
{
public:
    ScriptStandIns() = default;
    /// For text drawn in `font`, with the fonts installed now.
    explicit ScriptStandIns(const QFont &font);

    /// The text as it is to be drawn: `text` itself where none of its
    /// characters is stood in for.
    [[nodiscard]] QString drawable(const QString &text) const;
    [[nodiscard]] QString drawable(QStringView text) const;
    /// Whether any script is stood in for at all.
    [[nodiscard]] bool any() const { return m_scripts.any(); }

private:
    [[nodiscard]] bool standsIn(char16_t unit) const;
    [[nodiscard]] qsizetype firstStoodIn(QStringView text) const;
    [[nodiscard]] QString boxedFrom(QStringView text, qsizetype first) const;

    std::bitset<QChar::ScriptCount> m_scripts;
    char16_t m_box = u'\uFFFD';
};
