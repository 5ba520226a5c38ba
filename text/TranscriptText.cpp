#include "TranscriptText.h"

#include "CharacterOffsets.h"
#include "ShownCharacters.h"
#include "SurrogatePairs.h"
#include "WordSearchReach.h"

#include <QChar>

#include <algorithm>
#include <utility>

namespace {

constexpr char16_t Lf = u'\n';
constexpr char16_t Cr = u'\r';

enum class WordClass { Word, Blank, Sign, LineBreak };

WordClass classOf(QChar c)
{
    if (c == Lf || c == Cr)
        return WordClass::LineBreak;
    if (c.isSpace())
        return WordClass::Blank;
    if (c.isLetterOrNumber() || c.isMark() || c == u'_' || c.isSurrogate())
        return WordClass::Word;
    return WordClass::Sign;
}

// How far past the least it must drop a cut looks for a line start: a row
// at the most, so that what stays is never much less than a trim keeps.
constexpr qsizetype LineCutReach = RowWrapper::MaxRowLength;

// Where a cut that must drop at least `needed` characters from the front of
// text keeps whole lines: the first line start from there on within reach,
// though not the empty line after a final LF, or nothing would be left; -1
// for none. Only the reach is searched, not the kept text.
qsizetype lineCut(QStringView text, qsizetype needed)
{
    const QStringView reach = text.sliced(needed - 1, std::min(LineCutReach + 1, text.size() - needed + 1));
    const qsizetype lf = reach.indexOf(Lf);
    const qsizetype cut = needed + lf;
    return lf >= 0 && cut < text.size() ? cut : -1;
}

// A cut inside a line: not between the halves of a pair, nor between a CR
// and its LF, so that what stays reads as it did.
qsizetype cutInsideLine(QStringView text, qsizetype cut)
{
    if (cut > 0 && cut < text.size()
        && ((text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
            || (text[cut] == Lf && text[cut - 1] == Cr)))
        return cut + 1;
    return cut;
}

} // namespace

TranscriptText::TranscriptText(qsizetype maxLength, QObject *parent)
    : QObject(parent)
    , m_maxLength(std::max<qsizetype>(maxLength, 4))
    , m_blocks{0}
{
    indexFrom(0);
}

TranscriptText::~TranscriptText() = default;

void TranscriptText::setText(QStringView text)
{
    const QString previous = m_text;
    const bool hadSelection = hasSelection();
    replaceWith(text);
    Q_EMIT replaced(previous);
    if (hadSelection)
        Q_EMIT selectionChanged();
}

void TranscriptText::append(QStringView text)
{
    if (text.isEmpty())
        return;
    if (text.size() > m_maxLength) {
        // Nothing older can stay, and most of this goes too.
        setText(text);
        return;
    }
    const qsizetype from = blockStart(blockCount() - 1);
    makeRoom(text.size());
    m_text.append(text);
    indexFrom(from);
    afterAppend(text.size());
}

void TranscriptText::appendWritten(qsizetype room, const std::function<qsizetype(TextWriter &)> &write)
{
    const qsizetype start = m_text.size();
    makeRoom(room);
    m_text.resize(start + room);
    m_lineFeeds.clear();
    TextWriter out(reinterpret_cast<char16_t *>(m_text.data()) + start, m_lineFeeds);
    const qsizetype asked = write(out); // before out.size(), which it changes
    const qsizetype count = std::clamp<qsizetype>(asked, 0, out.size());
    if (count > m_maxLength) {
        // Nothing older can stay, and most of this goes too.
        const QString written = m_text.sliced(start, count);
        m_text.resize(start);
        setText(written);
        return;
    }
    m_text.resize(start + count);
    if (count == 0)
        return;
    const auto kept = std::lower_bound(m_lineFeeds.begin(), m_lineFeeds.end(), count);
    m_lineFeeds.erase(kept, m_lineFeeds.end());
    indexLines(blockStart(blockCount() - 1), m_lineFeeds, start);
    afterAppend(count);
}

// The bound and the signals, once `count` characters are added and indexed.
void TranscriptText::afterAppend(qsizetype count)
{
    const auto selected = std::pair(m_anchor, m_active);
    trimToBound();
    Q_EMIT appended(m_text.size() - count, count);
    // A selection cut by the trim is told once the text is whole again, so
    // that whoever asks finds it so.
    if (selected.first != selected.second && selected != std::pair(m_anchor, m_active))
        Q_EMIT selectionChanged();
}

// Room for `room` more characters behind the text without moving it. The
// storage is made once at two and a half times the bound: room for the
// text, an arrival (twice its bytes, TextWriter::roomFor) and the front that
// trims free. A trim drops the front without moving what stays; only when
// the room behind runs out does the text move to the front of the same
// block (Qt's own relocation, which its appends use too), about once per
// four trims under a flood. A new block, which the system would hand over
// as fresh pages to fault in, is made only when the text is shared or does
// not fit.
void TranscriptText::makeRoom(qsizetype room)
{
    if (m_text.isDetached()) {
        QString::DataPointer &storage = m_text.data_ptr();
        if (storage.freeSpaceAtEnd() >= room)
            return;
        if (storage.freeSpaceAtBegin() + storage.freeSpaceAtEnd() >= room) {
            storage.relocate(-storage.freeSpaceAtBegin());
            storage.data()[storage.size] = u'\0';
            return;
        }
    }
    QString moved;
    moved.reserve(std::max(m_text.size() + room, m_maxLength / 2 * 5));
    moved.append(m_text.constData(), m_text.size());
    m_text = std::move(moved);
}

// Starts over with what the bound lets stay of text, copying and indexing only that.
void TranscriptText::replaceWith(QStringView text)
{
    qsizetype cut = 0;
    if (text.size() > m_maxLength) {
        const qsizetype needed = text.size() - trimmedLength();
        cut = lineCut(text, needed);
        if (cut < 0) // the newest line is too long to keep whole: its newest part stays
            cut = cutInsideLine(text, needed);
    }
    // A fresh copy: sharing a caller's buffer would make the next append copy it all.
    m_text = text.sliced(cut).toString();
    m_origin = 0;
    m_anchor = m_active = 0;
    m_blocks.assign(1, 0);
    m_lastLineStart = 0;
    indexFrom(0);
}

void TranscriptText::setWrapWidth(int width, Advance advance, int tabStop)
{
    m_wrapper.setWidth(width, std::move(advance), tabStop);
    reindex();
}

void TranscriptText::reindex()
{
    m_blocks.assign(1, m_origin);
    m_lastLineStart = 0;
    indexFrom(0);
    Q_EMIT rowsChanged();
}

qsizetype TranscriptText::blockEnd(qsizetype block) const
{
    return block + 1 < blockCount() ? blockStart(block + 1) : m_text.size();
}

qsizetype TranscriptText::blockOf(qsizetype position) const
{
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), position + m_origin);
    return std::max<qsizetype>(0, it - m_blocks.begin() - 1);
}

std::vector<TranscriptText::Row> TranscriptText::rowsOf(qsizetype block) const
{
    const qsizetype start = blockStart(block);
    const qsizetype end = blockEnd(block);
    const bool closed = end > start && m_text[end - 1] == Lf;
    std::vector<qsizetype> starts{m_origin + start};
    m_wrapper.wrapLine(m_text, start, closed ? end - 1 : end, closed, m_origin, starts);
    std::vector<Row> rows;
    rows.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        rows.push_back(Row{starts[i] - m_origin, i + 1 < starts.size() ? starts[i + 1] - m_origin : end});
    return rows;
}

// --- Index --------------------------------------------------------------------

// From a block start on: every line longer than LongLine is cut into rows; the
// last block stays open, to be indexed again with what comes next.
void TranscriptText::indexFrom(qsizetype from)
{
    const QStringView text(m_text);
    qsizetype pos = from;
    for (qsizetype lf = text.indexOf(Lf, pos); lf >= 0; lf = text.indexOf(Lf, pos)) {
        indexLine(pos, lf, true);
        pos = lf + 1;
    }
    indexLine(pos, text.size(), false);
}

// The same, with the line feeds known: at `bias` plus each offset.
void TranscriptText::indexLines(qsizetype from, const std::vector<qsizetype> &lineFeeds, qsizetype bias)
{
    qsizetype pos = from;
    for (const qsizetype offset : lineFeeds) {
        indexLine(pos, bias + offset, true);
        pos = bias + offset + 1;
    }
    indexLine(pos, m_text.size(), false);
}

// The line that runs from the start of its last block at `from` to
// `lineEnd`, its LF if closed.
void TranscriptText::indexLine(qsizetype from, qsizetype lineEnd, bool closed)
{
    // A CR before the line's end is no character of it: a line of LongLine
    // characters is the same one block whether it ends in CR LF or LF.
    const bool crAtEnd = lineEnd > m_lastLineStart && m_text[lineEnd - 1] == Cr;
    if (lineEnd - m_lastLineStart - (crAtEnd ? 1 : 0) > LongLine)
        m_wrapper.wrapLine(m_text, from, lineEnd, closed, m_origin, m_blocks);
    if (closed) {
        m_blocks.push_back(m_origin + lineEnd + 1);
        m_lastLineStart = lineEnd + 1;
    }
}

// --- Bound --------------------------------------------------------------------

// How much to drop from the front: up to a line start if one lies within
// reach, else up to a block start (a row of the long line the cut falls
// into), so that the rows that stay are as they were. Either way the newest
// text stays, however long its line.
qsizetype TranscriptText::trimCut() const
{
    const QStringView text(m_text);
    const qsizetype needed = text.size() - trimmedLength();
    if (const qsizetype cut = lineCut(text, needed); cut >= 0)
        return cut;
    const auto block = std::lower_bound(m_blocks.begin(), m_blocks.end(), needed + m_origin);
    if (block != m_blocks.end() && *block - m_origin < text.size())
        return *block - m_origin;
    return -1;
}

void TranscriptText::trimToBound()
{
    if (m_text.size() <= m_maxLength)
        return;
    const qsizetype cut = trimCut();
    if (cut < 0) {
        // Rows longer than a quarter of the bound (only a tiny bound has
        // those): start over from the cut, as a replace does.
        const QString previous = m_text;
        replaceWith(previous);
        Q_EMIT replaced(previous);
        return;
    }
    const auto first = std::lower_bound(m_blocks.begin(), m_blocks.end(), cut + m_origin);
    const qsizetype dropped = first - m_blocks.begin();
    m_blocks.erase(m_blocks.begin(), first);
    m_text.remove(0, cut); // the front goes; what stays is not moved
    m_lastLineStart = std::max<qsizetype>(0, m_lastLineStart - cut);
    m_origin += cut;
    clipSelection();
    Q_EMIT trimmed(cut, dropped);
}

// What the selection held of the dropped text is gone with it; an empty
// selection moves along with the origin.
void TranscriptText::clipSelection()
{
    if (std::min(m_anchor, m_active) >= m_origin)
        return;
    if (std::max(m_anchor, m_active) <= m_origin) {
        m_anchor = m_active = m_origin;
    } else if (m_anchor < m_active) {
        m_anchor = m_origin;
    } else {
        m_active = m_origin;
    }
}

// --- What rows show -----------------------------------------------------------

QString TranscriptText::rowText(Row row) const
{
    QStringView raw = QStringView(m_text).sliced(row.start, row.end - row.start);
    if (raw.endsWith(Lf))
        raw.chop(1);
    QString shown;
    shown.reserve(raw.size());
    SurrogatePairs::forEachCharacter(raw, [&](qsizetype i, SurrogatePairs::Unit unit) {
        switch (unit) {
        case SurrogatePairs::Unit::Pair:
            shown.append(raw.sliced(i, 2));
            break;
        case SurrogatePairs::Unit::LoneHalf:
            // Shown as the replacement character it is drawn as, so that a CR
            // left out between two halves cannot join them into a character
            // that was never sent.
            shown.append(QChar(QChar::ReplacementCharacter));
            break;
        case SurrogatePairs::Unit::Single: {
            const char16_t u = raw[i].unicode();
            if (u != Cr) // a lone CR takes no room and breaks nothing
                shown.append(QChar(static_cast<char16_t>(ShownCharacters::shownAs(u))));
            break;
        }
        }
    });
    return shown;
}

qsizetype TranscriptText::positionInRow(Row row, qsizetype offset) const
{
    qsizetype end = row.end;
    if (end > row.start && m_text[end - 1] == Lf)
        --end;
    qsizetype shown = 0;
    for (qsizetype i = row.start; i < end; ++i) {
        if (m_text[i] == Cr)
            continue;
        if (shown == offset)
            return i;
        ++shown;
    }
    // Past the last character: before the line break, not behind it.
    if (end > row.start && m_text[end - 1] == Cr && end < m_text.size() && m_text[end] == Lf)
        --end;
    return end;
}

qsizetype TranscriptText::offsetInRow(Row row, qsizetype position) const
{
    const qsizetype end = std::min(position, m_text.size());
    qsizetype shown = 0;
    for (qsizetype i = row.start; i < end; ++i) {
        if (m_text[i] != Cr && m_text[i] != Lf)
            ++shown;
    }
    return shown;
}

// --- Selections ---------------------------------------------------------------

QString TranscriptText::copiedText(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    return ShownCharacters::copiedText(QStringView(m_text).sliced(from, to - from));
}

void TranscriptText::setStreamSelection(qsizetype anchor, qsizetype active)
{
    const qsizetype end = m_origin + m_text.size();
    anchor = std::clamp(anchor, m_origin, end);
    active = std::clamp(active, m_origin, end);
    if (anchor == m_anchor && active == m_active)
        return;
    const bool wasEmpty = m_anchor == m_active;
    m_anchor = anchor;
    m_active = active;
    // Moving an empty selection around is no change anyone sees; under a
    // flood of trims it must not cost a paint each.
    if (!wasEmpty || anchor != active)
        Q_EMIT selectionChanged();
}

void TranscriptText::setSelection(qsizetype anchor, qsizetype active)
{
    setStreamSelection(m_origin + anchor, m_origin + active);
}

const CharacterOffsets &TranscriptText::characterOffsets() const
{
    if (!m_offsets)
        m_offsets = std::make_unique<CharacterOffsets>(*this);
    return *m_offsets;
}

std::pair<qsizetype, qsizetype> TranscriptText::wordAt(qsizetype position) const
{
    const QStringView text(m_text);
    if (text.isEmpty())
        return {0, 0};
    position = std::clamp<qsizetype>(position, 0, text.size() - 1);
    const WordClass kind = classOf(text[position]);
    if (kind == WordClass::LineBreak)
        return {position, position};
    // A run of one kind is looked for no further than this either way, so
    // that a double-click into a megabyte without a space stays quick.
    constexpr qsizetype Reach = WordSearchReach::Selection;
    qsizetype start = position;
    while (start > 0 && position - start < Reach && classOf(text[start - 1]) == kind)
        --start;
    qsizetype end = position + 1;
    while (end < text.size() && end - position < Reach && classOf(text[end]) == kind)
        ++end;
    return {start, end};
}

std::pair<qsizetype, qsizetype> TranscriptText::lineAt(qsizetype position) const
{
    const QStringView text(m_text);
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype start = position == 0 ? 0 : text.lastIndexOf(Lf, position - 1) + 1;
    const qsizetype lf = text.indexOf(Lf, position);
    qsizetype end = lf < 0 ? text.size() : lf;
    if (lf >= 0 && end > start && text[end - 1] == Cr)
        --end;
    return {start, end};
}
