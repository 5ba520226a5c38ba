/*
 * Runs the conversion through one iconv descriptor per object: the constructor opens it for its
 * direction, convert() makes a single iconv() call on it and turns errno into a Stop, and the
 * destructor closes it.
 */
#include "Cp949Converter.h"

#include <QSysInfo>

#include <iconv.h>

#include <cerrno>

namespace {

// The byte order is named because glibc writes a byte order mark for plain "UTF-16".
constexpr const char *Utf16Host = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

iconv_t invalidDescriptor()
{
    // iconv_open() reports failure with this value, not with null.
    return reinterpret_cast<iconv_t>(-1);
}

} // namespace

// glibc's descriptor knows the direction.
struct Cp949Converter::Platform
{
    iconv_t descriptor;
};

// iconv_open() takes the target encoding first, then the source.
Cp949Converter::Cp949Converter(Direction direction)
    : m_platform(std::make_unique<const Platform>(Platform{
        direction == Direction::ToUtf16 ? iconv_open(Utf16Host, "CP949") : iconv_open("CP949", Utf16Host)}))
{
}

Cp949Converter::~Cp949Converter()
{
    if (isValid())
        iconv_close(m_platform->descriptor);
}

bool Cp949Converter::isValid() const
{
    return m_platform->descriptor != invalidDescriptor();
}

Cp949Converter::Result Cp949Converter::convert(const char *input, qsizetype inputSize, char *output,
                                               qsizetype outputSize) const
{
    Result result;
    if (!isValid())
        return {0, 0, Stop::Invalid};
    // iconv's interface is not const-correct; it only reads the input.
    char *in = const_cast<char *>(input);
    auto inLeft = static_cast<std::size_t>(inputSize);
    char *out = output;
    auto outLeft = static_cast<std::size_t>(outputSize);
    const std::size_t converted = iconv(m_platform->descriptor, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    // iconv() moves the pointers even when it stops early: the bytes 41 B0 give read 1, written 2
    // and Incomplete.
    result.read = in - input;
    result.written = out - output;
    // Any other value counts inexact conversions: all input was taken, and stop stays End.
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
