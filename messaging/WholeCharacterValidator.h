#pragma once

#include <QValidator>

/// Keeps a text box free of half characters. A length cap counts UTF-16
/// units, so a character beyond U+FFFF that does not fit whole (typed,
/// pasted or committed by an input method) would leave its first half in
/// the box; that half is dropped, and the character is not taken at all.
class WholeCharacterValidator final : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};
