#include "UrgencyHint.h"

// Windows has no such hint: the taskbar's flash is all there is.
void UrgencyHint::set(const QWidget &, bool) {}
