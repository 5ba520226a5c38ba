#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bench {

/// The kinds of flood the benchmark sends besides plain chat lines: each a
/// block of about 1 MiB, repeated, that starts with one Hangul line so that
/// the connection settles on its encoding as a real chat does. Named for the
/// command line of the flood server and for the table.
[[nodiscard]] QStringList patternNames();
/// The block of a pattern; empty for an unknown name.
[[nodiscard]] QByteArray patternBlock(const QString &name);
/// What the table calls it.
[[nodiscard]] QString patternCaption(const QString &name);

} // namespace bench
