#pragma once

// What the window's tests use beside the harness comes with it.
#include "LoopbackPeer.h"
#include "SocketErrorReport.h"
#include "TranscriptView.h"
#include "frmMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>

/// The real chat window for tests and the benchmark: shown and active, with
/// the exit button counted instead of ending the program, and the moment it
/// last returned to Offline mode taken down as it happens, so that a measured
/// latency never includes how often a wait looks.
class Window final : public QObject
{
public:
    using Clock = std::chrono::steady_clock;

    Window();
    ~Window() override;
    Q_DISABLE_COPY_MOVE(Window)

    int ends = 0;
    frmMain w{[this] { ++ends; }};

    /// Online mode is the one in which the disconnect button is enabled.
    [[nodiscard]] bool online() const;
    /// The object name of the control with the focus; empty if none has it.
    [[nodiscard]] QString focusName() const;
    /// Types the port and clicks the connect button; waits for nothing.
    void connectTo(quint16 port);
    /// The same, then waits until the window is in Online mode.
    bool connectOnline(quint16 port);
    /// The same, and the peer has the connection.
    bool connectOnline(LoopbackPeer &peer);
    /// Clicks the disconnect button if the window is online.
    void disconnect();
    /// Whether every control is as the one mode or the other sets it, the
    /// focus and the timer included; a setting that is not is named in a
    /// warning.
    [[nodiscard]] bool verifyMode(bool online) const;
    [[nodiscard]] bool verifyOffline() const { return verifyMode(false); }

    /// When the window last returned to Offline mode, unless that was before
    /// the last forgetWentOffline().
    [[nodiscard]] std::optional<Clock::time_point> wentOffline() const { return m_wentOffline; }
    void forgetWentOffline() { m_wentOffline.reset(); }

    /// What the socket error report starts with.
    [[nodiscard]] static QString heading();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<Clock::time_point> m_wentOffline;
};
