#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

/// One line of the benchmark's table.
struct Row
{
    QString figure;
    QString measured;
    QString target;          // empty where the figure is only reported
    QString reference;       // the same run's reference figure, where one exists
    std::optional<bool> met; // unset where there is no target
};

using Rows = std::vector<Row>;

/// Prints the rows as one Markdown table, the form docs/BENCHMARK.md shows.
/// A smoke run's sizes make no measurement: its "met" column says "smoke"
/// wherever there is a target, so that "**no**" means a target missed.
void printTable(const Rows &rows, bool smoke);

[[nodiscard]] double median(std::vector<double> values);
[[nodiscard]] double maximum(const std::vector<double> &values);
[[nodiscard]] double toMs(std::chrono::nanoseconds duration);
/// A figure with the given number of decimals.
[[nodiscard]] QString number(double value, int decimals = 1);

} // namespace bench
