#pragma once

#include "ShownCharacters.h"
#include "TranscriptText.h"

#include <QString>

#include <vector>

// What the checks of rows share, the row fuzzer among them.
namespace TextRows {

/// Every row of the text, block by block: it wraps the whole text.
inline std::vector<TranscriptText::Row> allRows(const TranscriptText &model)
{
    std::vector<TranscriptText::Row> rows;
    for (qsizetype block = 0; block < model.blockCount(); ++block) {
        const std::vector<TranscriptText::Row> some = model.rowsOf(block);
        rows.insert(rows.end(), some.begin(), some.end());
    }
    return rows;
}

/// Cells the shown text takes, tabs to their stops.
inline int cellsOf(const QString &shown)
{
    int cells = 0;
    for (const char32_t c : shown.toUcs4())
        cells += c == u'\t' ? TranscriptText::TabColumns - cells % TranscriptText::TabColumns
                            : ShownCharacters::cells(c);
    return cells;
}

/// Cells up to the first place a row may end (behind a blank, or between
/// two wide characters): what had to fit on the row above.
inline int firstWordCells(const QString &shown)
{
    const QList<uint> chars = shown.toUcs4();
    int cells = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == u' ' || chars[i] == u'\t')
            break;
        cells += ShownCharacters::cells(chars[i]);
        if (i + 1 < chars.size() && ShownCharacters::isWide(chars[i]) && ShownCharacters::isWide(chars[i + 1]))
            break;
    }
    return cells;
}

} // namespace TextRows
