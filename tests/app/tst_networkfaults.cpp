#include "ChatWindow.h"
#include "ClientStart.h"
#include "LoopbackPeer.h"
#include "ProcessResources.h"
#include "StreamSocket.h"
#include "StreamingPeer.h"
#include "TranscriptView.h"
#include "frmMain.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A name lookup goes to the system's resolver, which may take a while to say no.
constexpr int LookupTimeoutMs = 30'000;

} // namespace

// What the network and the server can do to a connection, against the real
// window: each ends in the mode it should, keeps what was received, and
// reports exactly the failures.
class tst_NetworkFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // As the program starts: Qt's Korean translation among the rest.
    void initTestCase() { setUpClientApplication(); }

    // The host text is handed over as typed, and the system's resolver decides
    // what it names. One that names no host is a failed attempt like a refused
    // one: the report, and Offline mode.
    void hostTextIsTakenAsTyped_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("connects");
        // Whether the resolver asks a name server; the test's launcher keeps
        // that on this machine.
        QTest::addColumn<bool>("asksNameServer");
        QTest::newRow("name under .invalid") << u"zarp-chat-test.invalid"_s << false << true;
        QTest::newRow("blank inside an address") << u"127.0.0 .1"_s << false << true;
        QTest::newRow("blank before a name") << u" localhost"_s << false << true;
        QTest::newRow("10,000 characters") << QString(10'000, u'a') << false << false;
        QTest::newRow("empty") << QString() << false << false;
        // The resolver reads an address up to the first blank.
        QTest::newRow("blanks around an address") << u" 127.0.0.1 "_s << true << false;
    }
    void hostTextIsTakenAsTyped()
    {
        QFETCH(QString, host);
        QFETCH(bool, connects);
        QFETCH(bool, asksNameServer);
        if (asksNameServer && qEnvironmentVariableIsSet("ZARP_LOOKUPS_LEAVE_MACHINE"))
            QSKIP("the name server would be asked, and it is not on this machine");
        LoopbackPeer peer;
        Window win;
        win.w.txtIP->setText(host);
        win.connectTo(peer.port());
        QCOMPARE(win.w.Sock->RemoteHost(), host);
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(win.online(), LookupTimeoutMs);
            QCOMPARE(peer.acceptedCount(), 1);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!win.w.txtDisplay->textModel().text().isEmpty(), LookupTimeoutMs);
        QCOMPARE(win.w.txtDisplay->textModel().text(),
                 QString(Window::heading() + u"- 호스트를 찾을 수 없음"_s));
        QVERIFY(win.verifyOffline());
        QCOMPARE(win.w.txtIP->text(), host);
        QCOMPARE(peer.acceptedCount(), 0);
    }

    // The same text, then the two ways a server can end the connection:
    // both keep what came and go offline, but only the reset is a failure.
    void serverEndMidStreamKeepsWhatCame_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("reset (RST): reported after the text") << true;
        QTest::newRow("orderly close (FIN): silent") << false;
    }
    void serverEndMidStreamKeepsWhatCame()
    {
        QFETCH(bool, reset);
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        // Sent right before the end, so that the text and the end are found
        // together: the text must still come first.
        QVERIFY(peer.send("first half, \xea\xb0"));
        QSignalSpy errors(win.w.Sock, &StreamSocket::Error);
        QElapsedTimer sinceTheEnd;
        sinceTheEnd.start();
        if (reset) {
            peer.resetClient();
            QVERIFY(errors.wait(LoopbackPeer::TimeoutMs));
            qInfo("reset reported %lld ms after the server sent it", sinceTheEnd.elapsed());
        } else {
            peer.closeClient();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        // The character the end cut off is shown broken, before any report.
        const QString shown = QString::fromUtf8("first half, \xea\xb0");
        QCOMPARE(win.w.txtDisplay->textModel().text(),
                 reset ? shown + Window::heading() + u"- 서버가 연결을 재설정했습니다"_s : shown);
        QCOMPARE(errors.size(), reset ? 1 : 0);
        QVERIFY(win.w.Sock->State() != StreamSocket::SocketState::Connected);
        // And the window connects again as usual afterwards.
        QVERIFY(win.connectOnline(peer));
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString());
    }

    // The server greets and hangs up before the client has even seen the
    // connection come up: the greeting is shown all the same, silently.
    void greetingAndCloseRightOnAcceptAreShownThenOffline()
    {
        const QByteArray greeting = "hello and goodbye\n";
        StreamingPeer peer(greeting, greeting.size());
        Window win;
        win.connectTo(peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(peer.finished(), LoopbackPeer::TimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), u"hello and goodbye\r\n"_s,
                                  LoopbackPeer::TimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        QCOMPARE(win.w.txtDisplay->textModel().text(), u"hello and goodbye\r\n"_s);
    }

    void closeOrderWhileTheUserTypesKeepsTheTypedText()
    {
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        QTest::keyClicks(win.w.txtInput, u"half a li"_s);
        QVERIFY(peer.send("/X"));
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        QCOMPARE(win.w.txtInput->text(), u"half a li"_s);
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString());
        QCOMPARE(peer.received(), QByteArray()); // nothing of it went out
    }

    // Every cycle goes the user's way: connect, Online mode, disconnect.
    void thousandConnectionsLeaveNothingBehind()
    {
        constexpr int Cycles = 1000;
        constexpr int WarmUp = 100; // Qt sets up its caches in the first ones
        constexpr qint64 MemoryAllowance = 32 * 1024 * 1024;
        // The toolkit opens a few descriptors of its own once, at some point of
        // the run; a leak of one a cycle, or even one in a hundred, shows far above.
        constexpr qsizetype DescriptorAllowance = 6;
        LoopbackPeer peer;
        Window win;
        QSignalSpy connected(win.w.Sock, &StreamSocket::Connected);
        qsizetype descriptorsAfterWarmUp = 0;
        qint64 memoryAfterWarmUp = 0;
        for (int cycle = 1; cycle <= Cycles; ++cycle) {
            win.connectTo(peer.port());
            QVERIFY2(connected.wait(LoopbackPeer::TimeoutMs), qPrintable(u"cycle %1"_s.arg(cycle)));
            QVERIFY(win.online());
            QTest::mouseClick(win.w.btnDisconn, Qt::LeftButton);
            QVERIFY(!win.online());
            if (cycle == WarmUp) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                descriptorsAfterWarmUp = ProcessResources::openFileDescriptors();
                memoryAfterWarmUp = ProcessResources::residentBytes();
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(peer.acceptedCount(), Cycles, LoopbackPeer::TimeoutMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(connected.size(), Cycles);
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString()); // not one failure on the way
        QVERIFY2(ProcessResources::openFileDescriptors() <= descriptorsAfterWarmUp + DescriptorAllowance,
                 qPrintable(u"%1 descriptors open after %2 cycles, %3 after %4"_s
                                .arg(ProcessResources::openFileDescriptors())
                                .arg(Cycles)
                                .arg(descriptorsAfterWarmUp)
                                .arg(WarmUp)));
        if (ProcessResources::MemoryIsInstrumented)
            return; // the sanitizer's own bookkeeping grows; the descriptors still count
        const qint64 growth = ProcessResources::residentBytes() - memoryAfterWarmUp;
        QVERIFY2(growth < MemoryAllowance, qPrintable(u"grew by %1 bytes"_s.arg(growth)));
    }
};

QTEST_MAIN(tst_NetworkFaults)
#include "tst_networkfaults.moc"
