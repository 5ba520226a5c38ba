#pragma once

#include <functional>

class QLineEdit;
class StreamSocket;

/// What Enter in the input line does: the line leaves the box, then either
/// empties the transcript (the clear command) or goes to the server exactly
/// as typed. Nothing is echoed into the transcript. A line the socket could
/// not take goes back into the box.
class OutgoingLines final
{
public:
    /// clearTranscript empties the transcript, as the window does on every connect.
    OutgoingLines(QLineEdit &txtInput, std::function<void()> clearTranscript, StreamSocket &sock);

    /// Keeps the carriage return of Enter out of the box.
    static void txtInput_KeyPress(int &charCode);
    /// Sends or obeys the line on Enter, with or without modifiers.
    void txtInput_KeyDown(int keyCode);

private:
    QLineEdit &m_txtInput;
    const std::function<void()> m_clearTranscript;
    StreamSocket &m_sock;
};
