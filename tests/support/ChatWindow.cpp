/*
 * Drives a chat window through its own buttons and port field, and reads its mode from which
 * buttons are enabled. The constructor installs the event filter before it shows the window, so
 * from then on eventFilter() notes the time whenever the connect button becomes enabled. The waits
 * keep the event loop running, so the window can react meanwhile.
 */
#include "ChatWindow.h"

#include "LoopbackPeer.h"
#include "SocketErrorReport.h"
#include "TranscriptView.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

Window::Window()
{
    w.btnConn->installEventFilter(this);
    w.show();
    if (!QTest::qWaitForWindowActive(&w))
        qWarning("the window did not become active");
}

Window::~Window()
{
    w.btnConn->removeEventFilter(this);
}

bool Window::online() const
{
    return w.btnDisconn->isEnabled();
}

QString Window::focusName() const
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

void Window::connectTo(quint16 port)
{
    w.txtPort->setText(QString::number(port));
    QTest::mouseClick(w.btnConn, Qt::LeftButton);
}

bool Window::connectOnline(quint16 port)
{
    connectTo(port);
    return QTest::qWaitFor([this] { return online(); }, LoopbackPeer::TimeoutMs);
}

bool Window::connectOnline(LoopbackPeer &peer)
{
    // The window can be online before the peer has handled the new connection, so client() waits
    // too. Each wait has its own limit of 5000 ms, so both together can take about 10 s.
    return connectOnline(peer.port()) && peer.client() != nullptr;
}

void Window::disconnect()
{
    if (online())
        w.btnDisconn->click();
}

bool Window::verifyOffline() const
{
    // No check ends the others, so one call names each setting that is wrong.
    bool offline = true;
    const auto expect = [&offline](bool holds, const char *setting) {
        if (!holds) {
            qWarning("not in Offline mode: %s", setting);
            offline = false;
        }
    };
    expect(!online(), "btnDisconn is enabled");
    expect(w.txtIP->isEnabled(), "txtIP is disabled");
    expect(w.txtPort->isEnabled(), "txtPort is disabled");
    expect(w.btnConn->isEnabled(), "btnConn is disabled");
    expect(!w.txtInput->isEnabled(), "txtInput is enabled");
    expect(!w.txtDisplay->isEnabled(), "txtDisplay is enabled");
    expect(!w.Timer->isActive(), "the watchdog's timer runs");
    expect(focusName() == u"txtIP"_s, "the focus is not on txtIP");
    return offline;
}

QString Window::heading()
{
    return SocketErrorReport::Heading.toString();
}

// Offline mode is the one in which the connect button is enabled.
bool Window::eventFilter(QObject *watched, QEvent *event)
{
    // EnabledChange arrives after the change and for both directions, so isEnabled() picks out the
    // switch to enabled.
    if (watched == w.btnConn && event->type() == QEvent::EnabledChange && w.btnConn->isEnabled())
        m_wentOffline = Clock::now();
    return QObject::eventFilter(watched, event);
}
