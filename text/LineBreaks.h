#pragma once

#include <QString>

/// Gives every LF in the text a CR in front of it, unless one already stands
/// there. CR LF pairs and CRs that no LF follows pass unchanged.
void NormaliseLineBreaks(QString &text);
