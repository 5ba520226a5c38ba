#include "ConnectionController.h"

#include "PortText.h"
#include "SocketError.h"
#include "StreamSocket.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Enough of a rejected port text to recognise it in the report.
constexpr qsizetype QuotedPortTextLength = 40;

QString invalidPortDescription(const QString &portText)
{
    QString shown = portText.left(QuotedPortTextLength);
    if (shown.size() < portText.size())
        shown += u'…';
    return u"잘못된 포트 번호: \"%1\""_s.arg(shown);
}
} // namespace

ConnectionController::ConnectionController(ConnectionControls controls)
    : m_controls(std::move(controls))
{
}

// Every setting is written whatever it was before, in this order, the timer last.
void ConnectionController::EnterOfflineMode()
{
    auto &c = m_controls;
    c.txtInput.setEnabled(false);
    c.txtDisplay.setEnabled(false);
    c.txtIP.setEnabled(true);
    c.txtPort.setEnabled(true);
    c.btnConn.setEnabled(true);
    c.btnDisconn.setEnabled(false);
    c.txtIP.setFocus();
    c.Timer.stop();
}

void ConnectionController::EnterOnlineMode()
{
    auto &c = m_controls;
    c.txtIP.setEnabled(false);
    c.txtPort.setEnabled(false);
    c.btnConn.setEnabled(false);
    c.btnDisconn.setEnabled(true);
    c.txtInput.setEnabled(true);
    c.txtDisplay.setEnabled(true);
    c.ClearTranscript();
    c.txtInput.setFocus();
    c.Timer.start();
}

// The window stays in Offline mode: only the socket's Connect event changes it.
void ConnectionController::btnConn_Click()
{
    auto &c = m_controls;
    c.Sock.SetRemoteHost(c.txtIP.text());
    const QString portText = c.txtPort.text();
    const std::optional<qint32> port = PortFromText(portText);
    if (!port) {
        SocketError error;
        error.Description = invalidPortDescription(portText);
        c.ReportError(error);
        return;
    }
    c.Sock.SetRemotePort(*port);
    c.Sock.Connect();
}

void ConnectionController::btnDisconn_Click()
{
    m_controls.Sock.Close();
    EnterOfflineMode();
}

// Nothing first: no close, no mode change. The connection ends with the program.
void ConnectionController::btnExit_Click()
{
    m_controls.EndProgram();
}

void ConnectionController::Sock_Connect()
{
    EnterOnlineMode();
}
