#pragma once

#include <QtGlobal>

#include <vector>

/// Where a decoder writes the characters of one arrival: straight behind the
/// transcript's text, in room made for them, with the transcript's line-break
/// rule applied as they are written and their line feeds noted, so that no
/// one walks over them again to find the lines.
///
/// The rule is that of NormaliseLineBreaks, for each piece on its own: a LF
/// gets a CR in front of it unless the character written before it in the
/// same piece is one. A new piece starts with startPiece().
class TextWriter final
{
public:
    /// How much room an arrival of `bytes` bytes may need: one character a
    /// byte at the most, two for a LF that gains its CR, a few for bytes held
    /// from before and the end of the stream, and Slack for block writes.
    [[nodiscard]] static constexpr qsizetype roomFor(qsizetype bytes) { return 2 * bytes + 2 * Slack; }
    /// A writer may store this many characters past what it keeps, and
    /// give back all but those it means.
    static constexpr qsizetype Slack = 32;

    TextWriter(char16_t *begin, std::vector<qsizetype> &lineFeeds)
        : m_begin(begin)
        , m_end(begin)
        , m_pieceStart(begin)
        , m_lineFeeds(lineFeeds)
    {
    }
    Q_DISABLE_COPY_MOVE(TextWriter)

    [[nodiscard]] const char16_t *begin() const { return m_begin; }
    [[nodiscard]] qsizetype size() const { return m_end - m_begin; }

    /// Where the next character goes; a decoder that wrote characters
    /// there itself moves it on with advance() (never over a LF).
    [[nodiscard]] char16_t *end() { return m_end; }
    void advance(qsizetype count) { m_end += count; }
    void put(char16_t unit) { *m_end++ = unit; }
    /// A LF, with the CR that the rule puts in front of it.
    void putLineFeed()
    {
        if (m_end == m_pieceStart || m_end[-1] != u'\r')
            *m_end++ = u'\r';
        m_lineFeeds.push_back(m_end - m_begin);
        *m_end++ = u'\n';
    }
    /// Notes a LF at end() + offset, which the decoder writes as part of a
    /// block, with its CR in front of it.
    void noteLineFeedAt(qsizetype offset) { m_lineFeeds.push_back(m_end - m_begin + offset); }
    /// Whether the character in front of end() is a CR of the same piece.
    [[nodiscard]] bool endsInCr() const { return m_end != m_pieceStart && m_end[-1] == u'\r'; }
    /// Takes back the last character written, a LF the decoder wrote
    /// without its rule, to write it again with putLineFeed().
    void takeBackLast() { --m_end; }
    /// Writes the run of ASCII bytes that starts at `from`, 16 bytes a step
    /// where SSE2 is there, the line feeds taken from the same load; returns
    /// where the run ends (a byte of 0x80 or more, or `end`).
    const uchar *putAscii(const uchar *from, const uchar *end);
    /// Whether the byte at `p` is ASCII that stands alone between bytes of
    /// other characters, such as a space between words of Hangul: written
    /// as it is (it is no LF), quicker than a run.
    [[nodiscard]] static bool isLoneAscii(const uchar *p, const uchar *end)
    {
        return *p < 0x80 && *p != '\n' && end - p >= 2 && p[1] >= 0x80;
    }
    /// The characters from here on are a piece of their own for the rule.
    void startPiece() { m_pieceStart = m_end; }

private:
    void putAsciiBytes(const uchar *from, const uchar *to);

    char16_t *m_begin;
    char16_t *m_end;
    char16_t *m_pieceStart;
    std::vector<qsizetype> &m_lineFeeds;
};
