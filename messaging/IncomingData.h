#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class StreamSocket;

/// Handles the socket's DataArrival event: everything waiting is taken as
/// one text, which goes to the end of the transcript unless it ends in the
/// server's close order.
class IncomingData final
{
public:
    IncomingData(StreamSocket &sock, std::function<void()> enterOfflineMode,
                 std::function<void(QString &)> appendToDisplay);

    /// What is taken does not depend on bytesTotal: it is everything waiting.
    void Sock_DataArrival(qint32 bytesTotal);

    /// What one arrival's text does. Its first carriedOver characters
    /// belong to arrivals before (kept back by the socket, or the broken end
    /// of a character) and are shown first.
    /// The rest is shown, unless its last line (after its last LF) is the
    /// close order: then what comes before that line is shown and the
    /// connection is closed, just as if the two had come as two arrivals.
    /// A text cut off inside a character (cutInsideCharacter) is only part
    /// of what the server wrote, so it is never taken for the close order.
    void HandleText(QString text, qsizetype carriedOver = 0, bool cutInsideCharacter = false);

private:
    StreamSocket &m_sock;
    std::function<void()> m_enterOfflineMode;
    std::function<void(QString &)> m_appendToDisplay;
};
