#pragma once

#include "IconvConverter.h"

#include <QByteArray>
#include <QStringView>

/// Turns text into the Korean double-byte code page 949 with glibc's iconv.
/// A character that the code page cannot hold becomes "?": the peer could
/// not show it anyway.
class Cp949Encoder final
{
public:
    Cp949Encoder();
    Q_DISABLE_COPY_MOVE(Cp949Encoder)

    /// Whether the system has the code page (glibc's UHC module).
    [[nodiscard]] bool isValid() const { return m_converter.isValid(); }
    [[nodiscard]] QByteArray encode(QStringView text) const;

private:
    IconvConverter m_converter;
};
