#pragma once

#include <QString>

/// What the socket hands its Error event: a number that tells the failures
/// apart (the socket library's code, or one of the socket's own), and the
/// human-readable description, which the error report shows.
struct SocketError
{
    qint32 Number = 0;
    QString Description;
};
