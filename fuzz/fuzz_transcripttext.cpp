// The transcript's text model on any text, appended in any pieces: its rows
// do not depend on how the text was split into appends; no row starts inside
// a surrogate pair or between CR and LF; the rows cover the text exactly
// once, each within the wrap width; and a trim keeps whole lines whenever
// an LF is left to cut at.
#include "FuzzCheck.h"
#include "ShownCharacters.h"
#include "TextRows.h"
#include "TranscriptText.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Row = TranscriptText::Row;
using TextRows::allRows;
using TextRows::cellsOf;
using TextRows::firstWordCells;

// Each byte picks one piece of text, so that line breaks, blanks, wide and
// joining characters and broken pairs all come often.
QString textFrom(const std::uint8_t *data, std::size_t size)
{
    static const char16_t *const pieces[] = {
        u"a",    u"b", u"word",   u" ",      u"  ",      u"\t",     u"\r",     u"\n",     u"\r\n",   u"가",
        u"한글", u"😀", u"\xD83D", u"\xDE00", u"e\u0301", u"\u0301", u"\u202E", u"\u0001", u"\u00AD", u"x",
    };
    constexpr std::size_t count = sizeof(pieces) / sizeof(pieces[0]);
    QString text;
    for (std::size_t i = 0; i < size; ++i)
        text += QString::fromUtf16(pieces[data[i] % count]);
    return text;
}

std::vector<qsizetype> starts(const TranscriptText &model, qsizetype from = 0)
{
    std::vector<qsizetype> result;
    for (const Row &row : allRows(model)) {
        if (row.start >= from)
            result.push_back(row.start);
    }
    return result;
}

void checkRows(const TranscriptText &model)
{
    const QStringView text = model.text();
    const std::vector<Row> rows = allRows(model);
    FUZZ_CHECK(!rows.empty());
    FUZZ_CHECK(rows.front().start == 0);
    FUZZ_CHECK(rows.back().end == text.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        if (i + 1 < rows.size()) {
            FUZZ_CHECK(row.end == rows[i + 1].start);
            FUZZ_CHECK(row.end > row.start);
        }
        const qsizetype s = row.start;
        // The empty row after a final line break starts at the end itself,
        // where there is no character to look at.
        if (s > 0 && s < text.size()) {
            FUZZ_CHECK(!(text[s].isLowSurrogate() && text[s - 1].isHighSurrogate()));
            FUZZ_CHECK(!(text[s] == u'\n' && text[s - 1] == u'\r'));
            // An LF starts a row only as an empty line of its own.
            FUZZ_CHECK(text[s] != u'\n' || text[s - 1] == u'\n');
        }
        // Within the width, but for a blank hanging at the edge, or a single
        // character wider than the whole row (with what takes no room).
        QString shown = model.rowText(row);
        if (shown.endsWith(u' ') || shown.endsWith(u'\t'))
            shown.chop(1);
        const int cells = cellsOf(shown);
        qsizetype takingRoom = 0;
        for (const char32_t c : shown.toUcs4())
            takingRoom += ShownCharacters::cells(c) > 0 ? 1 : 0;
        // A high surrogate at the very end waits for its other half.
        const bool waiting = !text.isEmpty() && row.end == text.size() && text.back().isHighSurrogate();
        FUZZ_CHECK(cells <= model.wrapWidth() || takingRoom == 1 || waiting
                   || row.end - row.start >= TranscriptText::MaxRowLength);
        // A row ends only at a line end or where the next would not fit:
        // the first word of the row below (up to a blank, or between two
        // wide characters) has no room left in this one.
        if (i + 1 < rows.size() && text[row.end - 1] != u'\n'
            && row.end - row.start < TranscriptText::MaxRowLength) {
            const QString here = model.rowText(row);
            // The word may go on past the next row, which cuts it.
            const qsizetype lf = text.indexOf(u'\n', row.end);
            const QString next = model.rowText(Row{row.end, lf < 0 ? text.size() : lf});
            // A word longer than a whole row moves down and is cut there.
            const int word = firstWordCells(next);
            if (!here.contains(u'\t') && !next.contains(u'\t') && word > 0 && word <= model.wrapWidth())
                FUZZ_CHECK(word > model.wrapWidth() - cellsOf(here));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + data[0] % 40;
    const qsizetype chunk = 1 + data[1] % 64;
    const qsizetype bound = 16 + data[2] * 4;
    const QString text = textFrom(data + 3, size - 3);

    // Whole against pieces, with room enough for no trim.
    TranscriptText whole;
    whole.setWrapWidth(width);
    whole.append(text);
    TranscriptText pieces;
    pieces.setWrapWidth(width);
    for (qsizetype i = 0; i < text.size(); i += chunk)
        pieces.append(QStringView(text).sliced(i, std::min(chunk, text.size() - i)));
    FUZZ_CHECK(pieces.text() == text);
    FUZZ_CHECK(starts(pieces) == starts(whole));
    checkRows(whole);

    // A small bound: trims keep whole lines where an LF is left to cut at,
    // and the rows of every whole line that stays are those of a fresh start.
    TranscriptText bounded(bound);
    bounded.setWrapWidth(width);
    QString stream;
    for (qsizetype i = 0; i < text.size(); i += chunk) {
        const QStringView piece = QStringView(text).sliced(i, std::min(chunk, text.size() - i));
        const qsizetype originBefore = bounded.origin();
        stream += piece;
        bounded.append(piece);
        const QStringView kept = bounded.text();
        FUZZ_CHECK(kept.size() <= bound);
        const qsizetype lf = kept.indexOf(u'\n');
        if (bounded.origin() != originBefore && lf >= 0 && lf + 1 < kept.size()) {
            const qsizetype cut = stream.size() - kept.size();
            FUZZ_CHECK(cut == 0 || stream[cut - 1] == u'\n');
        }
    }
    FUZZ_CHECK(stream.endsWith(bounded.text()));
    checkRows(bounded);
    const qsizetype firstLine = bounded.text().indexOf(u'\n') + 1;
    if (firstLine > 0) {
        TranscriptText fresh;
        fresh.setWrapWidth(width);
        fresh.append(bounded.text());
        FUZZ_CHECK(starts(bounded, firstLine) == starts(fresh, firstLine));
    }
    return 0;
}
