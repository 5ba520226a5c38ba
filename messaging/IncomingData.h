#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class StreamSocket;

/// Handles the socket's DataArrival event: everything waiting is taken as
/// one text, which is either the server's close order or goes to the end of
/// the transcript.
class IncomingData final
{
public:
    IncomingData(StreamSocket &sock, std::function<void()> enterOfflineMode,
                 std::function<void(QString &)> appendToDisplay);

    /// What is taken does not depend on bytesTotal: it is everything waiting.
    void Sock_DataArrival(qint32 bytesTotal);

private:
    StreamSocket &m_sock;
    std::function<void()> m_enterOfflineMode;
    std::function<void(QString &)> m_appendToDisplay;
};
