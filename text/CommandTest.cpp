#include "CommandTest.h"

#include <QString>

namespace {

QStringView strippedOfSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

bool MatchesCommand(QStringView text, QStringView word)
{
    // Upper-casing turns no character into a space, so stripping first gives
    // the same result, and an arrival of megabytes is not upper-cased whole.
    const QStringView core = strippedOfSpaces(text);
    // Upper case never makes a text shorter, so a longer text cannot match.
    if (core.size() > word.size())
        return false;
    return core.toString().toUpper() == word;
}
