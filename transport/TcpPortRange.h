#pragma once

#include <QtGlobal>

/// The ports a TCP connection can be made to.
namespace TcpPortRange {
inline constexpr qint32 Lowest = 1;
inline constexpr qint32 Highest = 65535;
} // namespace TcpPortRange
