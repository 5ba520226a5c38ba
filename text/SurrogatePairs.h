#pragma once

#include <QChar>
#include <QStringView>

/// How UTF-16 text falls into characters: a character beyond U+FFFF is a
/// surrogate pair, two units; a half of a pair without its other is no
/// character at all.
namespace SurrogatePairs {

enum class Unit {
    Single,   // a character of its own
    Pair,     // the first of the two units of a whole pair
    LoneHalf, // a half without its other
};

/// Calls visit(position, unit) for each character of the text, in order, and
/// for each lone half; a pair is visited once, at its first unit.
template <typename Visit>
void forEachCharacter(QStringView text, Visit &&visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            visit(i, Unit::Pair);
            ++i;
        } else {
            visit(i, unit.isSurrogate() ? Unit::LoneHalf : Unit::Single);
        }
    }
}

} // namespace SurrogatePairs
