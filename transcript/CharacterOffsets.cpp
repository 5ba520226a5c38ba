#include "CharacterOffsets.h"

#include "TranscriptView.h"

#include <QStringView>

#include <algorithm>

CharacterOffsets &CharacterOffsets::of(TranscriptView &view)
{
    if (auto *offsets = view.findChild<CharacterOffsets *>(QString(), Qt::FindDirectChildrenOnly))
        return *offsets;
    return *new CharacterOffsets(view);
}

CharacterOffsets::CharacterOffsets(TranscriptView &view)
    : QObject(&view)
    , m_view(view)
{
    readWholeText();
    connect(&view, &TranscriptView::textAppended, this, &CharacterOffsets::textAppended);
    connect(&view, &TranscriptView::textReplaced, this, &CharacterOffsets::readWholeText);
}

void CharacterOffsets::readWholeText()
{
    m_pairs.clear();
    m_origin = 0;
    m_length = m_view.length();
    findPairs(0);
}

void CharacterOffsets::textAppended(qsizetype position, qsizetype count)
{
    // Whatever the box dropped from the front to stay bounded.
    const qsizetype length = m_view.length();
    m_origin += m_length + count - length;
    m_length = length;
    while (!m_pairs.empty() && m_pairs.front() < m_origin)
        m_pairs.pop_front();
    // A pair may have been split between the last append and this one.
    findPairs(std::max<qsizetype>(0, position - 1));
}

// Records the pairs that start at or after `from` (a position in the text);
// none of them is recorded yet.
void CharacterOffsets::findPairs(qsizetype from)
{
    const QString text = m_view.text();
    const QStringView units(text);
    for (qsizetype i = from; i + 1 < units.size(); ++i) {
        if (units[i].isHighSurrogate() && units[i + 1].isLowSurrogate()) {
            m_pairs.push_back(m_origin + i);
            ++i;
        }
    }
}

qsizetype CharacterOffsets::characterCount() const
{
    return m_length - static_cast<qsizetype>(m_pairs.size());
}

qsizetype CharacterOffsets::toCharacter(qsizetype position) const
{
    const qsizetype clamped = std::clamp<qsizetype>(position, 0, m_length);
    const auto before = std::lower_bound(m_pairs.begin(), m_pairs.end(), m_origin + clamped);
    return clamped - (before - m_pairs.begin());
}

qsizetype CharacterOffsets::toPosition(qsizetype offset) const
{
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, characterCount());
    // The pairs before the character: the k-th pair (from 0) starts at
    // character offset (its position - k), which grows with k.
    qsizetype low = 0;
    qsizetype high = static_cast<qsizetype>(m_pairs.size());
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (m_pairs[static_cast<std::size_t>(mid)] - m_origin - mid < clamped)
            low = mid + 1;
        else
            high = mid;
    }
    return clamped + low;
}
