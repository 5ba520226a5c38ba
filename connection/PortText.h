#pragma once

#include <QString>

#include <optional>

/// The port number a port text stands for: optional blanks around an
/// optional sign and decimal digits, from -32768 to 65535. Values below 1 are
/// returned too, so that the socket reports them. Anything else gives nothing.
[[nodiscard]] std::optional<qint32> PortFromText(const QString &text);
