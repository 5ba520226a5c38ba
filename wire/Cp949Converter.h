#pragma once

#include <QtGlobal>

#include <memory>

/// Converts between the Korean code page 949 and UTF-16 in the host's byte
/// order (a QString's own storage, no byte order mark), one direction per
/// object, with the system's own tables: glibc's iconv on Linux
/// (Cp949ConverterIconv.cpp), the Windows code page functions on Windows
/// (Cp949ConverterWindows.cpp).
///
/// convert() goes as far as it can and says why it stopped, so that the
/// caller decides what an invalid or an unfinished sequence becomes. What
/// counts as a character is the system's: Windows gives the user-defined
/// rows (lead bytes C9 and FE) private-use characters, glibc none.
/// Cp949Table reads it once for the decoders and the encoder.
class Cp949Converter final
{
public:
    enum class Direction { ToUtf16, FromUtf16 };

    /// Why convert() stopped.
    enum class Stop {
        End,     ///< all input converted
        Invalid, ///< the input at the stop is no character of the source encoding, or the target cannot hold it
        Incomplete, ///< the input ends inside a character
        OutputFull, ///< the output buffer is full
    };
    struct Result
    {
        qsizetype read = 0;    ///< bytes of input taken
        qsizetype written = 0; ///< bytes of output written
        Stop stop = Stop::End;
    };

    explicit Cp949Converter(Direction direction);
    ~Cp949Converter();
    Q_DISABLE_COPY_MOVE(Cp949Converter)

    /// Whether the system has the code page (glibc loads it as a module).
    [[nodiscard]] bool isValid() const;
    /// Converts from input into output, both sized in bytes. Nothing is
    /// carried from one call to the next.
    [[nodiscard]] Result convert(const char *input, qsizetype inputSize, char *output,
                                 qsizetype outputSize) const;

private:
    // What the system's conversion keeps, defined beside it.
    struct Platform;
    const std::unique_ptr<const Platform> m_platform;
};
