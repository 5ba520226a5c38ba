#pragma once

class Cp949Table;

/// Reads a byte stream as UTF-8 and as code page 949 at once, one byte at a
/// time, and says when the bytes so far rule one of them out. What it
/// decides depends on the bytes alone, never on how they were cut into
/// pieces; it keeps no bytes, only where each reading stands.
///
/// Bytes valid in both readings (ASCII, most two-byte UTF-8 characters)
/// decide nothing. UTF-8 wins once code page 949 has failed and UTF-8 has
/// given a whole character beyond ASCII; code page 949 wins once UTF-8 has
/// failed and code page 949 has given a Hangul syllable of two bytes beyond
/// ASCII. (A syllable whose second byte is a letter, which the code page
/// also has, is what any byte from 0x81 to 0xC6 before a letter reads as:
/// Latin-1 text such as "\xC4pfel". It is no evidence.) A byte that fails
/// both readings makes its line noise: the caller restarts the judgement
/// after the line's end.
class EncodingDetector final
{
public:
    enum class Step {
        Undecided,         ///< nothing to act on
        WideUtf8Character, ///< a valid UTF-8 character of three or four bytes ended, still undecided
        LineEnd,           ///< an LF, still undecided
        Utf8,              ///< decided: UTF-8
        Cp949,             ///< decided: code page 949
        Neither,           ///< the byte fails both readings: its line is noise
    };

    /// Takes the next byte of the stream into both readings, and says what
    /// the bytes so far decide. The code page's pairs are read from `table`
    /// (without the system's code page every pair is invalid, and nothing is
    /// taken for code page 949).
    [[nodiscard]] Step feed(unsigned char byte, const Cp949Table &table);
    /// Judges the bytes from here on afresh, as the start of a stream.
    void restart() { *this = {}; }

    /// Whether neither reading is inside a character: then ASCII bytes
    /// change nothing but that an LF restarts, and need not be fed.
    [[nodiscard]] bool atCharacterBoundary() const { return m_utf8Length == 0 && m_cp949Lead == 0; }
    /// The lead byte the code page 949 reading waits on for its trail, or 0.
    [[nodiscard]] unsigned char cp949Lead() const { return m_cp949Lead; }

    /// Whether the byte is a character of its own in both encodings, whatever
    /// came before it: ASCII below 'A', which is never a trail byte in code
    /// page 949. Nothing held before it can be completed by what follows.
    [[nodiscard]] static constexpr bool isSyncByte(unsigned char byte) { return byte < 0x41; }

private:
    // Where a pair may start in the code page's layout, whatever the table
    // has: a lead it has no pair for fails with the byte after it.
    [[nodiscard]] static constexpr bool mayLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

    // The UTF-8 reading: the lead of a character still missing bytes, how
    // many of them have come, and whether a whole non-ASCII character has.
    bool m_utf8Valid = true;
    unsigned char m_utf8Lead = 0;
    int m_utf8Have = 0;
    int m_utf8Length = 0;
    bool m_utf8NonAscii = false;
    // The code page 949 reading: the lead byte waiting on its trail, and
    // whether a Hangul syllable of two bytes beyond ASCII has come.
    bool m_cp949Valid = true;
    unsigned char m_cp949Lead = 0;
    bool m_cp949Hangul = false;
};
