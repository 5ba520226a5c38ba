/*
 * Runs two small state machines over the same byte, one for each encoding, then compares their
 * outcomes. A reading that has failed is skipped until restart() sets the state afresh, so
 * evidence gathered before the failure stays set.
 */
#include "EncodingDetector.h"

#include "Cp949Table.h"
#include "HangulSyllables.h"
#include "Utf8Sequences.h"

EncodingDetector::Step EncodingDetector::feed(unsigned char byte, const Cp949Table &table)
{
    bool wideUtf8 = false;
    if (m_utf8Valid) {
        if (m_utf8Length > 0) {
            const bool fits = m_utf8Have == 1 ? Utf8Sequences::validSecondByte(m_utf8Lead, byte)
                                              : Utf8Sequences::isContinuation(byte);
            if (!fits) {
                m_utf8Valid = false;
                // Clearing the length leaves the UTF-8 side at a character boundary, so
                // atCharacterBoundary() then depends on the other reading alone.
                m_utf8Length = 0;
            } else if (++m_utf8Have == m_utf8Length) {
                // For E2 82 AC the count goes 1, 2, 3, and only the third byte gets here.
                m_utf8NonAscii = true;
                wideUtf8 = m_utf8Length >= 3;
                m_utf8Length = 0;
            }
        } else {
            const int length = Utf8Sequences::length(byte);
            if (length == 0) {
                m_utf8Valid = false;
            } else if (length > 1) {
                m_utf8Lead = byte;
                m_utf8Have = 1;
                m_utf8Length = length;
            }
        }
    }

    if (m_cp949Valid) {
        if (m_cp949Lead != 0) {
            const char16_t unit = table.pair(m_cp949Lead, byte);
            m_cp949Lead = 0;
            if (unit == Cp949Table::NoCharacter)
                m_cp949Valid = false;
            else if (HangulSyllables::contains(unit) && byte >= 0x80)
                m_cp949Hangul = true;
        } else if (mayLead(byte)) {
            m_cp949Lead = byte;
        } else if (byte >= 0x80) {
            // Only 0x80 and 0xFF reach this, being outside mayLead()'s range.
            m_cp949Valid = false;
        }
    }

    // Must come first: m_cp949Hangul or m_utf8NonAscii may still be set from a reading that has
    // since failed.
    if (!m_utf8Valid && !m_cp949Valid)
        return Step::Neither;
    if (!m_utf8Valid && m_cp949Hangul)
        return Step::Cp949;
    if (!m_cp949Valid && m_utf8NonAscii)
        return Step::Utf8;
    if (byte == '\n')
        return Step::LineEnd;
    return wideUtf8 ? Step::WideUtf8Character : Step::Undecided;
}
