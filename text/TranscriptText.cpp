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
    // Told first: the new text is written over the old in the same storage.
    Q_EMIT aboutToBeReplaced();
    const bool hadSelection = hasSelection();
    replaceWith(text);
    Q_EMIT replaced();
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
    std::copy(text.utf16(), text.utf16() + text.size(), m_store.makeRoom(text.size(), blockSize()));
    m_store.extend(text.size());
    indexFrom(from);
    afterAppend(text.size());
}

// The storage is made at two and a half times the bound: room for the text,
// an arrival (twice its bytes, TextWriter::roomFor) and the front that trims
// free, so that the text moves to the front of its block about once per
// four trims under a flood.
TextWriter TranscriptText::beginWrite(qsizetype room)
{
    m_lineFeeds.clear();
    return TextWriter(m_store.makeRoom(room, blockSize()), m_lineFeeds);
}

void TranscriptText::commitWrite(const TextWriter &out, qsizetype keep)
{
    Q_ASSERT(out.begin() == text().utf16() + text().size());
    const qsizetype count = std::clamp<qsizetype>(keep, 0, out.size());
    if (count > m_maxLength) {
        // Nothing older can stay, and most of this goes too: what stays of
        // it is kept where it was written.
        setText(QStringView(out.begin(), count));
        return;
    }
    if (count == 0)
        return;
    const qsizetype start = length();
    m_store.extend(count);
    const auto kept = std::lower_bound(m_lineFeeds.begin(), m_lineFeeds.end(), count);
    m_lineFeeds.erase(kept, m_lineFeeds.end());
    indexLines(blockStart(blockCount() - 1), m_lineFeeds, start);
    afterAppend(count);
}

// The bound, what the model keeps beside the text, and the signals, once
// `count` characters are added and indexed.
void TranscriptText::afterAppend(qsizetype count)
{
    const auto selected = std::pair(m_anchor, m_active);
    // Started over, the text may keep less than the whole arrival: what
    // stays of it is what was added.
    const qsizetype added = trimToBound() ? std::min(count, length()) : count;
    const qsizetype position = length() - added;
    if (m_offsets)
        m_offsets->appended(position);
    Q_EMIT appended(position, added);
    // A selection cut by the trim is told once the text is whole again, so
    // that whoever asks finds it so.
    if (selected.first != selected.second && selected != std::pair(m_anchor, m_active))
        Q_EMIT selectionChanged();
}

// Starts over with what the bound lets stay of text, copying and indexing
// only that; a text that is part of the storage is not copied at all.
void TranscriptText::replaceWith(QStringView text)
{
    qsizetype cut = 0;
    if (text.size() > m_maxLength) {
        const qsizetype needed = text.size() - trimmedLength();
        cut = lineCut(text, needed);
        if (cut < 0) // the newest line is too long to keep whole: its newest part stays
            cut = cutInsideLine(text, needed);
    }
    m_store.assign(text.sliced(cut), blockSize());
    m_origin = 0;
    m_anchor = m_active = 0;
    m_blocks.assign(1, 0);
    m_lastLineStart = 0;
    indexFrom(0);
    if (m_offsets)
        m_offsets->readWholeText();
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
    return block + 1 < blockCount() ? blockStart(block + 1) : length();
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
    const bool closed = end > start && text()[end - 1] == Lf;
    std::vector<qsizetype> starts{m_origin + start};
    m_wrapper.wrapLine(text(), start, closed ? end - 1 : end, closed, m_origin, starts);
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
    const QStringView text = this->text();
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
    indexLine(pos, length(), false);
}

// The line that runs from the start of its last block at `from` to
// `lineEnd`, its LF if closed.
void TranscriptText::indexLine(qsizetype from, qsizetype lineEnd, bool closed)
{
    // A CR before the line's end is no character of it: a line of LongLine
    // characters is the same one block whether it ends in CR LF or LF.
    const QStringView text = this->text();
    const bool crAtEnd = lineEnd > m_lastLineStart && text[lineEnd - 1] == Cr;
    if (lineEnd - m_lastLineStart - (crAtEnd ? 1 : 0) > LongLine)
        m_wrapper.wrapLine(text, from, lineEnd, closed, m_origin, m_blocks);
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
    const QStringView text = this->text();
    const qsizetype needed = text.size() - trimmedLength();
    if (const qsizetype cut = lineCut(text, needed); cut >= 0)
        return cut;
    const auto block = std::lower_bound(m_blocks.begin(), m_blocks.end(), needed + m_origin);
    if (block != m_blocks.end() && *block - m_origin < text.size())
        return *block - m_origin;
    return -1;
}

// Whether the text had to be replaced to stay bounded.
bool TranscriptText::trimToBound()
{
    if (length() <= m_maxLength)
        return false;
    const qsizetype cut = trimCut();
    if (cut < 0) {
        // Rows longer than a quarter of the bound (only a tiny bound has
        // those): start over from the cut, as a replace does.
        Q_EMIT aboutToBeReplaced();
        replaceWith(text());
        Q_EMIT replaced();
        return true;
    }
    const auto first = std::lower_bound(m_blocks.begin(), m_blocks.end(), cut + m_origin);
    const qsizetype dropped = first - m_blocks.begin();
    m_blocks.erase(m_blocks.begin(), first);
    m_store.dropFront(cut); // what stays is not moved
    m_lastLineStart = std::max<qsizetype>(0, m_lastLineStart - cut);
    m_origin += cut;
    clipSelection();
    if (m_offsets)
        m_offsets->trimmed();
    Q_EMIT trimmed(cut, dropped);
    return false;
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
    QStringView raw = text().sliced(row.start, row.end - row.start);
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
    const QStringView text = this->text();
    qsizetype end = row.end;
    if (end > row.start && text[end - 1] == Lf)
        --end;
    qsizetype shown = 0;
    for (qsizetype i = row.start; i < end; ++i) {
        if (text[i] == Cr)
            continue;
        if (shown == offset)
            return i;
        ++shown;
    }
    // Past the last character: before the line break, not behind it.
    if (end > row.start && text[end - 1] == Cr && end < text.size() && text[end] == Lf)
        --end;
    return end;
}

qsizetype TranscriptText::offsetInRow(Row row, qsizetype position) const
{
    const QStringView text = this->text();
    const qsizetype end = std::min(position, text.size());
    qsizetype shown = 0;
    for (qsizetype i = row.start; i < end; ++i) {
        if (text[i] != Cr && text[i] != Lf)
            ++shown;
    }
    return shown;
}

// --- Selections ---------------------------------------------------------------

QString TranscriptText::copiedText(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    return ShownCharacters::copiedText(text().sliced(from, to - from));
}

void TranscriptText::setStreamSelection(qsizetype anchor, qsizetype active)
{
    const qsizetype end = m_origin + length();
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
    const QStringView text = this->text();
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
    const QStringView text = this->text();
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype start = position == 0 ? 0 : text.lastIndexOf(Lf, position - 1) + 1;
    const qsizetype lf = text.indexOf(Lf, position);
    qsizetype end = lf < 0 ? text.size() : lf;
    if (lf >= 0 && end > start && text[end - 1] == Cr)
        --end;
    return {start, end};
}
