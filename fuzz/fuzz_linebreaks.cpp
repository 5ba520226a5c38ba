// Line-break normalisation on any text: every LF ends up behind a CR, nothing
// but CRs is added, and the result is that of the two plain replacements
// (CR LF to LF, then LF to CR LF) it stands for.
#include "FuzzCheck.h"
#include "LineBreaks.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// Bytes below 0x80 stand for themselves, so that CR and LF are common; the
// others for Hangul syllables, so that the text is not only ASCII.
QString textFrom(const std::uint8_t *data, std::size_t size)
{
    QString text;
    text.reserve(static_cast<qsizetype>(size));
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        text += QChar(static_cast<char16_t>(byte < 0x80 ? byte : 0xAC00 + byte));
    }
    return text;
}

// Walks the result along the input: a character of the result is either the
// next one of the input or a CR put in front of an LF that had none.
bool onlyCrsWereAdded(const QString &input, const QString &result)
{
    qsizetype i = 0;
    for (qsizetype j = 0; j < result.size(); ++j) {
        if (i < input.size() && result[j] == input[i]) {
            ++i;
            continue;
        }
        const bool lfFollows = i < input.size() && input[i] == u'\n';
        const bool hadNoCr = i == 0 || input[i - 1] != u'\r';
        if (result[j] != u'\r' || !lfFollows || !hadNoCr)
            return false;
    }
    return i == input.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = textFrom(data, size);
    QString result = input;
    NormaliseLineBreaks(result);

    for (qsizetype j = 0; j < result.size(); ++j)
        FUZZ_CHECK(result[j] != u'\n' || (j > 0 && result[j - 1] == u'\r'));
    FUZZ_CHECK(onlyCrsWereAdded(input, result));

    QString reference = input;
    reference.replace(u"\r\n"_s, u"\n"_s).replace(u"\n"_s, u"\r\n"_s);
    FUZZ_CHECK(result == reference);

    // Text that is already normalised is left exactly as it is.
    QString again = result;
    NormaliseLineBreaks(again);
    FUZZ_CHECK(again == result);
    return 0;
}
