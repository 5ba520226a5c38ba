#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace bench {

/// Runs the benchmark program itself with one argument, for a figure that
/// needs a fresh process, and returns what it printed, trimmed: nothing if
/// it failed or outlasted `timeout`. What it writes to its error channel
/// goes to the benchmark's.
[[nodiscard]] std::optional<QByteArray> childOutput(const QString &program, const QString &argument,
                                                    std::chrono::milliseconds timeout);

} // namespace bench
