#pragma once

#include <QtGlobal>

/// What this process holds at this moment, read from /proc/self.
namespace ProcessResources {

/// How many file descriptors are open.
[[nodiscard]] qsizetype openFileDescriptors();
/// Resident memory now, in bytes.
[[nodiscard]] qint64 residentBytes();
/// The most resident memory the process has had so far, in bytes.
[[nodiscard]] qint64 peakResidentBytes();
/// Starts a new peak at the resident memory of now; false where the system
/// does not allow it, and the peak is the one since the start.
bool resetPeakResident();

/// Whether allocations go through a sanitizer, whose quarantine of freed
/// blocks and shadow memory make resident memory say nothing about the program.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool MemoryIsInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool MemoryIsInstrumented = true;
#else
inline constexpr bool MemoryIsInstrumented = false;
#endif
#else
inline constexpr bool MemoryIsInstrumented = false;
#endif

} // namespace ProcessResources
