// The command test on any text: it matches exactly the texts that, upper-cased
// and then stripped of spaces (character 32 only) at both ends, are the word.
#include "CommandTest.h"
#include "FuzzCheck.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace {

// Characters that matter to the rule: the letters of the words in both cases,
// the space and other blanks that are not stripped, and letters whose upper
// case is longer (ß, the ligature ﬆ) or is one of the words' letters (ſ, ı).
constexpr char16_t Alphabet[] = {
    u' ',  u'/',  u'x',      u'X',      u'c',      u'C',      u'l',      u'L',      u's',  u'S', u'\t',
    u'\r', u'\n', u'\u3000', u'\u00A0', u'\u00DF', u'\uFB06', u'\u017F', u'\u0131', u'\0', u'a', u'\uFF38',
};
constexpr std::size_t AlphabetSize = sizeof Alphabet / sizeof Alphabet[0];

// A byte below 0xF0 picks from the alphabet; one above takes the next two
// bytes as any UTF-16 code unit, lone surrogates included.
QString textFrom(const std::uint8_t *data, std::size_t size)
{
    QString text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0xF0 || i + 2 >= size) {
            text += QChar(Alphabet[data[i] % AlphabetSize]);
        } else {
            text += QChar(static_cast<char16_t>(data[i + 1] << 8 | data[i + 2]));
            i += 2;
        }
    }
    return text;
}

// The rule exactly as it reads: upper case first, then strip.
bool matchesByTheRule(const QString &text, QStringView word)
{
    const QString upper = text.toUpper();
    qsizetype begin = 0;
    qsizetype end = upper.size();
    while (begin < end && upper[begin] == u' ')
        ++begin;
    while (end > begin && upper[end - 1] == u' ')
        --end;
    return QStringView(upper).sliced(begin, end - begin) == word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = textFrom(data, size);
    for (const QStringView word : {ClearCommand, CloseOrder})
        FUZZ_CHECK(MatchesCommand(text, word) == matchesByTheRule(text, word));
    return 0;
}
