/*
 * Prints the benchmark's rows as a Markdown table and supplies the small statistics and formatting
 * helpers that the figures share.
 */
#include "Report.h"

#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace bench {

void printTable(const Rows &rows, bool smoke)
{
    QTextStream out(stdout);
    out << u"| figure | measured | target | reference | met |\n"_s;
    out << u"| --- | --- | --- | --- | --- |\n"_s;
    for (const Row &row : rows) {
        // A row without a target shows a dash even in a smoke run; only rows with one show
        // "smoke", "yes" or "no".
        const QString met = !row.met ? u"-"_s : smoke ? u"smoke"_s : *row.met ? u"yes"_s : u"**no**"_s;
        out << u"| "_s << row.figure << u" | "_s << row.measured << u" | "_s
            << (row.target.isEmpty() ? u"reported"_s : row.target) << u" | "_s
            << (row.reference.isEmpty() ? u"-"_s : row.reference) << u" | "_s << met << u" |\n"_s;
    }
    out.flush();
}

double median(std::vector<double> values)
{
    // No values give 0, so callers must check separately that they measured something.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the middle pair: 1, 2, 4, 9 gives 3.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double toMs(std::chrono::nanoseconds duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace bench
