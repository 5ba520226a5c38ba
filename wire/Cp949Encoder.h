#pragma once

#include <QByteArray>
#include <QStringView>

class Cp949Table;

/// Turns text into the Korean double-byte code page 949 with the system's
/// conversion, read once into Cp949Table.
/// A character that the code page cannot hold becomes "?": the peer could
/// not show it anyway.
class Cp949Encoder final
{
public:
    Cp949Encoder();
    Q_DISABLE_COPY_MOVE(Cp949Encoder)

    /// Whether the system has the code page (Cp949Table::isValid).
    [[nodiscard]] bool isValid() const;
    [[nodiscard]] QByteArray encode(QStringView text) const;

private:
    const Cp949Table &m_table;
};
