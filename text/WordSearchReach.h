#pragma once

#include <QtGlobal>

/// How far either way of a position the transcript is searched for the word
/// around it, in UTF-16 units. A transcript can hold megabytes without a
/// space and a search reads every unit within its reach, so it stops there,
/// and a longer word is cut at the reach.
///
/// The mouse and screen readers each have a reach of their own, the screen
/// readers' half the mouse's: a word that runs further than 2048 units
/// from the position, but not 4096, is selected whole by a double-click and
/// read cut by a screen reader.
namespace WordSearchReach {

/// A double-click selects the run of one kind around it
/// (TranscriptText::wordAt), testing each unit's class on the way.
inline constexpr qsizetype Selection = 4096;

/// Reading by word, sentence or character (TranscriptAccessible): each
/// reading copies the stretch out as shown text, and Qt's boundary search
/// then reads all of it.
inline constexpr qsizetype ScreenReader = 2048;

} // namespace WordSearchReach
