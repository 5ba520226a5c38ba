#pragma once

#include "ConnectionController.h"
#include "ConnectionWatchdog.h"
#include "IncomingData.h"
#include "OutgoingLines.h"
#include "SocketErrorReport.h"

#include <QWidget>

#include <functional>

class AttentionRequest;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;
class SpokenLines;
class StreamSocket;
class TranscriptAnnouncer;
class TranscriptView;

/// The program's one window: the transcript, the input line, and the frame
/// with the server's host and port and the three buttons.
///
/// The controls are created with the window and live exactly as long as it.
/// They are public under the names they have in the design, which are also
/// their Qt object names, so that the tests and the benchmark drive the real
/// window through them. The window binds their events to the handlers of
/// connection control and messaging, and runs nothing of its own.
class frmMain final : public QWidget
{
    Q_OBJECT

public:
    /// endProgram is what the exit button does; by default it leaves the event loop.
    explicit frmMain(std::function<void()> endProgram = {}, QWidget *parent = nullptr);
    ~frmMain() override;
    Q_DISABLE_COPY_MOVE(frmMain)

    void EnterOfflineMode();
    void EnterOnlineMode();
    void AppendToDisplay(QString &text);

    TranscriptView *const txtDisplay;
    QLineEdit *const txtInput;
    QGroupBox *const Frame1;
    QLineEdit *const txtIP;
    QLineEdit *const txtPort;
    QPushButton *const btnConn;
    QPushButton *const btnDisconn;
    QPushButton *const btnExit;
    QTimer *const Timer;
    StreamSocket *const Sock;

private:
    void setUpControls();
    void setUpAccessibleNames();
    void setUpTabOrder();
    void bindEvents();

    void endedByServer();

    ConnectionController m_connection;
    AttentionRequest *const m_attention; // owned by the window
    ConnectionWatchdog m_watchdog;
    SocketErrorReport m_errorReport;
    OutgoingLines m_outgoing;
    IncomingData m_incoming;
    // What assistive technology is told of the transcript: its changes, and
    // each arrival as a notification to speak. Both owned by txtDisplay.
    TranscriptAnnouncer *const m_announcer;
    SpokenLines *const m_spokenLines;
};
