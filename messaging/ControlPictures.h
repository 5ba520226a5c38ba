#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

/// How the transcript shows a character that has no glyph of its own: each C0
/// control but tab, CR and LF, and DEL, stands as its control picture (NUL as
/// U+2400 "␀"). One character for one, so that positions stay the same.
[[nodiscard]] QChar shownCharacter(QChar c);

/// The text with every character as shownCharacter() shows it.
[[nodiscard]] QString withControlPictures(QStringView text);
