#pragma once

#include "LoopbackPeer.h"
#include "SocketErrorReport.h"
#include "TranscriptView.h"
#include "frmMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The real window, shown and active, with the exit button counted instead of
// ending the test program.
struct Window
{
    int ends = 0;
    frmMain w{[this] { ++ends; }};

    Window()
    {
        w.show();
        if (!QTest::qWaitForWindowActive(&w))
            qWarning("window did not become active");
    }

    [[nodiscard]] bool online() const { return w.btnDisconn->isEnabled(); }
    [[nodiscard]] QString focusName() const
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
    void connectTo(quint16 port)
    {
        w.txtPort->setText(QString::number(port));
        QTest::mouseClick(w.btnConn, Qt::LeftButton);
    }
    bool connectOnline(LoopbackPeer &peer)
    {
        connectTo(peer.port());
        return QTest::qWaitFor([this] { return online(); }, LoopbackPeer::TimeoutMs)
               && peer.client() != nullptr;
    }
    void verifyOffline() const
    {
        QVERIFY(!online());
        QVERIFY(w.txtIP->isEnabled());
        QVERIFY(w.txtPort->isEnabled());
        QVERIFY(w.btnConn->isEnabled());
        QVERIFY(!w.txtInput->isEnabled());
        QVERIFY(!w.txtDisplay->isEnabled());
        QVERIFY(!w.Timer->isActive());
        QCOMPARE(focusName(), QStringLiteral("txtIP"));
    }
    /// What the socket error report starts with.
    [[nodiscard]] static QString heading() { return SocketErrorReport::Heading.toString(); }
};
