#include "BenchWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace bench {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The ticker only makes sure the condition is looked at while nothing
    // else happens; it has no part in any figure.
    QTimer ticker;
    ticker.start(5);
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

BenchWindow::BenchWindow()
{
    m_window.btnConn->installEventFilter(this);
    m_window.show();
    if (!QTest::qWaitForWindowExposed(&m_window))
        qWarning("zarp-bench: the window was not shown");
}

BenchWindow::~BenchWindow()
{
    m_window.btnConn->removeEventFilter(this);
}

bool BenchWindow::online() const
{
    return m_window.btnDisconn->isEnabled();
}

bool BenchWindow::connectTo(quint16 port)
{
    m_window.txtPort->setText(QString::number(port));
    m_window.btnConn->click();
    return waitUntil([this] { return online(); }, 5000);
}

void BenchWindow::disconnect()
{
    if (online())
        m_window.btnDisconn->click();
}

// Offline mode is the one in which the connect button is enabled.
bool BenchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.btnConn && event->type() == QEvent::EnabledChange
        && m_window.btnConn->isEnabled())
        m_wentOffline = Clock::now();
    return QObject::eventFilter(watched, event);
}

} // namespace bench
