#pragma once

#include <functional>

class QLineEdit;
class QPushButton;
class QString;
class QTimer;
class QWidget;
class StreamSocket;
struct SocketError;

/// The controls of the chat window that connection control works on, and
/// what it needs from the transcript and the program, handed in by the window.
struct ConnectionControls
{
    QLineEdit &txtIP;
    QLineEdit &txtPort;
    QPushButton &btnConn;
    QPushButton &btnDisconn;
    QWidget &txtInput;
    QWidget &txtDisplay;
    QTimer &Timer;
    StreamSocket &Sock;
    /// Run by EnterOnlineMode: each connection starts with an empty transcript.
    std::function<void()> ClearTranscript;
    /// Run by the exit command, with the socket left as it is.
    std::function<void()> EndProgram;
    /// Handles a failure as the socket's Error event would.
    std::function<void(const SocketError &)> ReportError;
};
