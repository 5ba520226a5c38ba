#pragma once

#include <QStringView>

/// The line that empties the transcript instead of being sent.
inline constexpr QStringView ClearCommand = u"/CLS";
/// The arrival by which the server closes the connection.
inline constexpr QStringView CloseOrder = u"/X";

/// Whether the text is the command word: upper-cased and stripped of spaces
/// (character 32 only) at both ends, it equals the word exactly. Tabs, line
/// breaks and other blanks count as text.
[[nodiscard]] bool MatchesCommand(QStringView text, QStringView word);
