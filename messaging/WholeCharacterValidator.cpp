/*
 * Repairs the input in place in one pass, so no text is ever rejected.
 */
#include "WholeCharacterValidator.h"

QValidator::State WholeCharacterValidator::validate(QString &input, int &pos) const
{
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar unit = input.at(i);
        if (unit.isHighSurrogate() && i + 1 < input.size() && input.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (unit.isSurrogate()) {
            input.remove(i, 1);
            if (pos > i)
                --pos;
            // The next unit has moved into i; from 0 this gives -1, which ++i undoes.
            --i;
        }
    }
    return Acceptable;
}
