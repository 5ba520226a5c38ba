#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class StreamSocket;
class TextWriter;

/// Handles the socket's DataArrival event: everything waiting is taken as
/// one text, which goes to the end of the transcript unless it ends in the
/// server's close order. Once the encoding is settled, the text is written
/// straight into the transcript as the bytes are decoded (WriteToDisplay),
/// with the same result.
class IncomingData final
{
public:
    /// What AppendToDisplay does, with the text written straight into the
    /// transcript by `write`, which returns how many of the characters it
    /// wrote stay, or -1 when the arrival has nothing to show.
    using WriteToDisplay = std::function<void(qsizetype room, const std::function<qsizetype(TextWriter &)> &write)>;

    /// Without writeToDisplay every arrival goes through appendToDisplay as a text.
    IncomingData(StreamSocket &sock, std::function<void()> enterOfflineMode,
                 std::function<void(QString &)> appendToDisplay, WriteToDisplay writeToDisplay = {});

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
    [[nodiscard]] qsizetype writeArrival(TextWriter &out);

    StreamSocket &m_sock;
    std::function<void()> m_enterOfflineMode;
    std::function<void(QString &)> m_appendToDisplay;
    WriteToDisplay m_writeToDisplay;
    bool m_closeOrdered = false; // the arrival being written ends in the close order
};
