#include "OutgoingLines.h"

#include "CommandTest.h"
#include "InputLineKeys.h"
#include "StreamSocket.h"

#include <QLineEdit>

#include <utility>

OutgoingLines::OutgoingLines(QLineEdit &txtInput, std::function<void()> clearTranscript, StreamSocket &sock)
    : m_txtInput(txtInput)
    , m_clearTranscript(std::move(clearTranscript))
    , m_sock(sock)
{
}

void OutgoingLines::txtInput_KeyPress(int &charCode)
{
    if (charCode == CharCode::CarriageReturn)
        charCode = CharCode::None;
}

void OutgoingLines::txtInput_KeyDown(int keyCode)
{
    if (keyCode != KeyCode::Enter)
        return;
    const QString line = m_txtInput.text();
    // The box empties on every Enter, whatever the line is.
    m_txtInput.setText(QString());
    if (MatchesCommand(line, ClearCommand)) {
        m_clearTranscript();
        return;
    }
    // Exactly as typed: no line end is added, and an empty line sends nothing.
    // When the connection has just gone, the socket reports it as an error;
    // the line goes back into the box, to be sent after the next connect.
    if (!m_sock.SendData(line))
        m_txtInput.setText(line);
}
