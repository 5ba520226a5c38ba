#include "Cp949Pairs.h"

// Without the system's code page (glibc's UHC module, say) the table is
// empty: every pair is Invalid, and nothing is taken for code page 949.
Cp949Pairs::Cp949Pairs()
    : m_table(Cp949Table::instance())
{
}
