#pragma once

#include "StreamingPeer.h"

#include <QByteArray>
#include <QString>

namespace bench {

/// Chat lines of about 80 characters, Latin and Hangul mixed, each ending in
/// CR LF, repeated into a block of 1 MiB: in UTF-8, or in the Korean code
/// page 949 of older servers.
enum class Encoding { Utf8, Cp949 };
[[nodiscard]] QByteArray chatLinesBlock(Encoding encoding = Encoding::Utf8);
/// The line that ends every stream of the benchmark, so that the window can
/// be seen to have all of it.
[[nodiscard]] QString endMarker();
/// A peer that writes the block over and over (whole blocks only, at least
/// one, about totalBytes in all) and then the end marker, once started, and
/// then holds the connection until the client closes it.
[[nodiscard]] StreamingPeer streamOf(const QByteArray &block, qint64 totalBytes);

} // namespace bench
