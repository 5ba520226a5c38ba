#include "UrgencyHint.h"

// No X11 in this Qt, so no urgency hint to set: on Windows the taskbar's
// flash is all there is (QApplication::alert).
void UrgencyHint::set(const QWidget &, bool) {}
