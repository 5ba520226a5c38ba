#pragma once

namespace TranscriptAccessibleFactory {

/// Makes Qt build the accessibles of every transcript box: the box's own,
/// its notice's and its vertical scroll bar's. Whoever makes a box calls it
/// first, since Qt keeps the interface it made first; again changes nothing.
void install();

} // namespace TranscriptAccessibleFactory
