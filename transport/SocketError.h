#pragma once

#include <QString>

/// What the socket hands its Error event: a number, the human-readable
/// description, and the fields a socket control reports beside them.
///
/// All seven stay, since they make up the event's signature, but only
/// Description is read (by the error report); the socket writes Number and
/// leaves the other five at their defaults.
struct SocketError
{
    qint32 Number = 0;
    QString Description;
    qint32 Scode = 0;
    QString Source;
    QString HelpFile;
    qint32 HelpContext = 0;
    bool CancelDisplay = false;
};
