#include "PortText.h"

#include "TcpPortRange.h"

#include <limits>

namespace {
// The lowest a 16-bit signed port value goes; below 1, the socket reports it.
constexpr qint32 LowestPort = std::numeric_limits<qint16>::min();
constexpr qint32 HighestPort = TcpPortRange::Highest;
} // namespace

std::optional<qint32> PortFromText(const QString &text)
{
    const QString number = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == u'+' || number[i] == u'-')) {
        negative = number[i] == u'-';
        ++i;
    }
    if (i == number.size())
        return std::nullopt;

    qint64 value = 0;
    for (; i < number.size(); ++i) {
        const char16_t c = number[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > HighestPort + 1) // already out of range; stop before it can overflow
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // The loop checks only the magnitude, so "-40000" gets this far and is refused here, as is
    // "65536".
    if (value < LowestPort || value > HighestPort)
        return std::nullopt;
    return static_cast<qint32>(value);
}
