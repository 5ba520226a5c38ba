#pragma once

#include <QSysInfo>
#include <QtGlobal>

#include <iconv.h>

/// One glibc iconv conversion descriptor, closed with the object.
///
/// convert() goes as far as it can and says why it stopped, so that the
/// caller decides what an invalid or an unfinished sequence becomes.
class IconvConverter final
{
public:
    /// iconv's name for UTF-16 in the host's byte order: text converted to
    /// or from it is a QString's own storage, with no byte order mark.
    static constexpr const char *Utf16Host =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

    /// Why convert() stopped.
    enum class Stop {
        End,        ///< all input converted
        Invalid,    ///< the input at the stop is no character of the source encoding, or the target cannot hold it
        Incomplete, ///< the input ends inside a character
        OutputFull, ///< the output buffer is full
    };
    struct Result
    {
        qsizetype read = 0;    ///< bytes of input taken
        qsizetype written = 0; ///< bytes of output written
        Stop stop = Stop::End;
    };

    IconvConverter(const char *toCode, const char *fromCode);
    ~IconvConverter();
    Q_DISABLE_COPY_MOVE(IconvConverter)

    /// Whether the system has this conversion (glibc loads it as a module).
    [[nodiscard]] bool isValid() const { return m_cd != invalidDescriptor(); }
    /// Converts from input into output, both sized in bytes. Stateless
    /// encodings only: nothing is carried from one call to the next.
    [[nodiscard]] Result convert(const char *input, qsizetype inputSize, char *output,
                                 qsizetype outputSize) const;

private:
    [[nodiscard]] static iconv_t invalidDescriptor() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t m_cd;
};
