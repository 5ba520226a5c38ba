/*
 * Opens an iconv descriptor for the object's lifetime and turns the pointers iconv() moves and the
 * errno it sets into counts and a stop reason.
 */
#include "IconvConverter.h"

#include <cerrno>

IconvConverter::IconvConverter(const char *toCode, const char *fromCode)
    : m_cd(iconv_open(toCode, fromCode))
{
}

IconvConverter::~IconvConverter()
{
    if (isValid())
        iconv_close(m_cd);
}

IconvConverter::Result IconvConverter::convert(const char *input, qsizetype inputSize, char *output,
                                               qsizetype outputSize) const
{
    Result result;
    // Without a descriptor nothing is read, so a caller that loops on Invalid must step forward
    // itself.
    if (!isValid())
        return {0, 0, Stop::Invalid};
    // iconv's interface is not const-correct; it only reads the input.
    char *in = const_cast<char *>(input);
    auto inLeft = static_cast<std::size_t>(inputSize);
    char *out = output;
    auto outLeft = static_cast<std::size_t>(outputSize);
    const std::size_t converted = iconv(m_cd, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    // iconv() moves both pointers even when it fails, so the counts cover what was converted
    // before the stop.
    result.read = in - input;
    result.written = out - output;
    if (converted != static_cast<std::size_t>(-1))
        return result;
    switch (error) {
    case EILSEQ:
        result.stop = Stop::Invalid;
        break;
    case EINVAL:
        result.stop = Stop::Incomplete;
        break;
    case E2BIG:
        result.stop = Stop::OutputFull;
        break;
    default: // not documented for iconv(); taken as a byte it cannot convert
        result.stop = Stop::Invalid;
        break;
    }
    return result;
}
