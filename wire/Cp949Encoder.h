#pragma once

#include "Cp949Converter.h"

#include <QByteArray>
#include <QStringView>

/// Turns text into the Korean double-byte code page 949 with the system's
/// converter (Cp949Converter).
/// A character that the code page cannot hold becomes "?": the peer could
/// not show it anyway.
class Cp949Encoder final
{
public:
    Cp949Encoder();
    Q_DISABLE_COPY_MOVE(Cp949Encoder)

    /// Whether the system has the code page (Cp949Converter::isValid).
    [[nodiscard]] bool isValid() const { return m_converter.isValid(); }
    [[nodiscard]] QByteArray encode(QStringView text) const;

private:
    Cp949Converter m_converter;
};
