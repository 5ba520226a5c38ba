#pragma once

class QLineEdit;
class StreamSocket;
class TranscriptView;

/// What Enter in the input line does: the line leaves the box, then either
/// empties the transcript (the clear command) or goes to the server exactly
/// as typed. Nothing is echoed into the transcript. A line the socket could
/// not take goes back into the box.
class OutgoingLines final
{
public:
    OutgoingLines(QLineEdit &txtInput, TranscriptView &txtDisplay, StreamSocket &sock);

    /// Keeps the carriage return of Enter out of the box.
    static void txtInput_KeyPress(int &charCode);
    /// Sends or obeys the line on Enter, with or without modifiers.
    void txtInput_KeyDown(int keyCode);

private:
    QLineEdit &m_txtInput;
    TranscriptView &m_txtDisplay;
    StreamSocket &m_sock;
};
