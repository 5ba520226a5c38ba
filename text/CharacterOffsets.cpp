#include "CharacterOffsets.h"

#include "TranscriptText.h"

#include <QStringView>

#include <algorithm>

CharacterOffsets::CharacterOffsets(const TranscriptText &text)
    : m_text(text)
{
    readWholeText();
}

void CharacterOffsets::readWholeText()
{
    m_pairs.clear();
    findPairs(0);
}

// The pairs of what the text dropped from the front to stay bounded.
void CharacterOffsets::trimmed()
{
    while (!m_pairs.empty() && m_pairs.front() < m_text.origin())
        m_pairs.pop_front();
}

void CharacterOffsets::appended(qsizetype position)
{
    // A pair may have been split between the last append and this one.
    findPairs(std::max<qsizetype>(0, position - 1));
}

// Records the pairs that start at or after `from` (a position in the text)
// and are not recorded yet.
void CharacterOffsets::findPairs(qsizetype from)
{
    const QStringView units = m_text.text();
    const qsizetype origin = m_text.origin();
    if (!m_pairs.empty())
        from = std::max(from, m_pairs.back() + 2 - origin);
    for (qsizetype i = from; i + 1 < units.size(); ++i) {
        if (units[i].isHighSurrogate() && units[i + 1].isLowSurrogate()) {
            m_pairs.push_back(origin + i);
            ++i;
        }
    }
}

qsizetype CharacterOffsets::characterCount() const
{
    return m_text.length() - static_cast<qsizetype>(m_pairs.size());
}

qsizetype CharacterOffsets::toCharacter(qsizetype position) const
{
    const qsizetype clamped = std::clamp<qsizetype>(position, 0, m_text.length());
    const auto before = std::lower_bound(m_pairs.begin(), m_pairs.end(), m_text.origin() + clamped);
    return clamped - (before - m_pairs.begin());
}

qsizetype CharacterOffsets::toPosition(qsizetype offset) const
{
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, characterCount());
    const qsizetype origin = m_text.origin();
    // The pairs before the character: the k-th pair (from 0) starts at
    // character offset (its position - k), which grows with k.
    qsizetype low = 0;
    qsizetype high = static_cast<qsizetype>(m_pairs.size());
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (m_pairs[static_cast<std::size_t>(mid)] - origin - mid < clamped)
            low = mid + 1;
        else
            high = mid;
    }
    return clamped + low;
}
