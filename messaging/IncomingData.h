#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>

class StreamSocket;
class TranscriptView;

/// Handles the socket's DataArrival event: everything waiting is taken as
/// one text, which goes to the end of the transcript unless it ends in the
/// server's close order.
///
/// Once the encoding is settled, the socket decodes the bytes straight into
/// room behind the transcript's text (TranscriptText::beginWrite), and what
/// stays of them is committed; before that, the arrival is a text that
/// AppendToDisplay adds. Either way the close order is judged by
/// closeOrderCut, with the same result.
class IncomingData final
{
public:
    IncomingData(StreamSocket &sock, TranscriptView &txtDisplay, std::function<void()> enterOfflineMode);

    /// What is taken does not depend on bytesTotal: it is everything waiting.
    void Sock_DataArrival(qint32 bytesTotal);

    /// What one arrival's text does (see closeOrderCut). Its first
    /// carriedOver characters belong to arrivals before and are shown first,
    /// as a text of their own.
    void HandleText(QString text, qsizetype carriedOver = 0, bool cutInsideCharacter = false);

    /// How much of an arrival's text is shown, and whether it ends the connection.
    struct Cut
    {
        qsizetype shown = 0;
        bool closes = false;
    };
    /// The close-order rule. The first carriedOver characters belong to
    /// arrivals before (kept back by the socket, or the broken end of a
    /// character): always shown, never part of the test. The rest is shown,
    /// unless its last line (after its last LF) is the close order: then
    /// what comes before that line is shown and the connection is closed,
    /// just as if the two had come as two arrivals. A text cut off inside a
    /// character (cutInsideCharacter) is only part of what the server
    /// wrote, so it is never taken for the close order.
    [[nodiscard]] static Cut closeOrderCut(QStringView text, qsizetype carriedOver, bool cutInsideCharacter);

private:
    void writeArrival();
    void obeyCloseOrder();

    StreamSocket &m_sock;
    TranscriptView &m_txtDisplay;
    std::function<void()> m_enterOfflineMode;
};
