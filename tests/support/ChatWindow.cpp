/*
 * Drives the chat window through its own controls and reads its mode back from which of them are
 * enabled, so no second copy of that state can drift. The constructor puts the event filter on the
 * connect button before showing the window; from then on the filter notes each return to Offline
 * mode while the waits run the event loop.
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
    // m_wentOffline is declared after w and so destroyed before it; the filter has to be off
    // before the form's teardown can send the button another event.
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
    // The peer is asked only once the window is online, and each half has its own timeout, so this
    // can take twice TimeoutMs, 10 s.
    return connectOnline(peer.port()) && peer.client() != nullptr;
}

void Window::disconnect()
{
    if (online())
        w.btnDisconn->click();
}

bool Window::verifyMode(bool online) const
{
    bool matches = true;
    // A mismatch doesn't end the checks, so one run names every setting that is off.
    const auto expect = [&matches, online](bool holds, const char *setting) {
        if (!holds) {
            qWarning("not as %s mode sets it: %s", online ? "Online" : "Offline", setting);
            matches = false;
        }
    };
    expect(w.txtIP->isEnabled() == !online, "txtIP");
    expect(w.txtPort->isEnabled() == !online, "txtPort");
    expect(w.btnConn->isEnabled() == !online, "btnConn");
    expect(w.btnDisconn->isEnabled() == online, "btnDisconn");
    expect(w.txtInput->isEnabled() == online, "txtInput");
    expect(w.txtDisplay->isEnabled() == online, "txtDisplay");
    expect(w.Timer->isActive() == online, "the watchdog's timer");
    expect(focusName() == (online ? u"txtInput"_s : u"txtIP"_s), "the focus");
    return matches;
}

QString Window::heading()
{
    return SocketErrorReport::Heading.toString();
}

// Offline mode is the one in which the connect button is enabled.
bool Window::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new
    // one.
    if (watched == w.btnConn && event->type() == QEvent::EnabledChange && w.btnConn->isEnabled())
        m_wentOffline = Clock::now();
    return QObject::eventFilter(watched, event);
}
