#pragma once

#include <functional>

namespace bench {

/// Waits, running the event loop, until the condition holds or the time is
/// up; false when the time ran out.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

} // namespace bench
