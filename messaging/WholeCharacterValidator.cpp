#include "WholeCharacterValidator.h"

#include "SurrogatePairs.h"

#include <QList>

QValidator::State WholeCharacterValidator::validate(QString &input, int &pos) const
{
    QList<qsizetype> loneHalves;
    SurrogatePairs::forEachCharacter(input, [&loneHalves](qsizetype i, SurrogatePairs::Unit unit) {
        if (unit == SurrogatePairs::Unit::LoneHalf)
            loneHalves.append(i);
    });
    // From the end, so that the positions still to remove stay where they were.
    for (auto half = loneHalves.crbegin(); half != loneHalves.crend(); ++half) {
        input.remove(*half, 1);
        if (pos > *half)
            --pos;
    }
    return Acceptable;
}
