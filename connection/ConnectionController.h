#pragma once

#include "ConnectionControls.h"

/// Decides which of the two modes the window shows, and starts and ends
/// connections. The mode is nothing but the controls' settings.
class ConnectionController final
{
public:
    explicit ConnectionController(ConnectionControls controls);

    /// Endpoint editable, chat controls off, watchdog stopped. The transcript stays on view.
    void EnterOfflineMode();
    /// Endpoint locked, chat controls on, transcript emptied, watchdog started.
    void EnterOnlineMode();

    void btnConn_Click();
    void btnDisconn_Click();
    void btnExit_Click();
    void Sock_Connect();

private:
    ConnectionControls m_controls;
};
