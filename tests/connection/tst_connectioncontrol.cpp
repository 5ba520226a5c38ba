#include "ConnectionController.h"
#include "ConnectionWatchdog.h"
#include "LoopbackPeer.h"
#include "SocketError.h"
#include "SocketErrorReport.h"
#include "StreamSocket.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The controls connection control works on, in a window of their own, with
// the hooks recording what they were asked to do.
struct Fixture
{
    QWidget window;
    QLineEdit *txtIP = new QLineEdit(u"127.0.0.1"_s, &window);
    QLineEdit *txtPort = new QLineEdit(u"8040"_s, &window);
    QPushButton *btnConn = new QPushButton(u"연결"_s, &window);
    QPushButton *btnDisconn = new QPushButton(u"연결종료"_s, &window);
    QLineEdit *txtInput = new QLineEdit(&window);
    QPlainTextEdit *txtDisplay = new QPlainTextEdit(&window);
    QTimer *timer = new QTimer(&window);
    StreamSocket *sock = new StreamSocket(&window);

    int clears = 0;
    int ends = 0;
    QList<SocketError> reported;
    QStringList appended;
    QList<bool> displayEnabledAtAppend;

    ConnectionController controller{{
        .txtIP = *txtIP,
        .txtPort = *txtPort,
        .btnConn = *btnConn,
        .btnDisconn = *btnDisconn,
        .txtInput = *txtInput,
        .txtDisplay = *txtDisplay,
        .Timer = *timer,
        .Sock = *sock,
        .ClearTranscript = [this] { ++clears; },
        .EndProgram = [this] { ++ends; },
        .ReportError = [this](const SocketError &error) { reported.append(error); },
    }};
    ConnectionWatchdog watchdog{*sock, [this] { controller.EnterOfflineMode(); }};
    SocketErrorReport errorReport{*sock, [this] { controller.EnterOfflineMode(); },
                                  [this](QString &text) {
                                      appended.append(text);
                                      displayEnabledAtAppend.append(txtDisplay->isEnabled());
                                  }};

    Fixture()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *w : {static_cast<QWidget *>(txtDisplay), static_cast<QWidget *>(txtInput),
                           static_cast<QWidget *>(txtIP), static_cast<QWidget *>(txtPort),
                           static_cast<QWidget *>(btnConn), static_cast<QWidget *>(btnDisconn)})
            layout->addWidget(w);
        timer->setInterval(50);
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("fixture window did not become active");
        controller.EnterOfflineMode(); // as the window starts
    }

    // The settings of the one mode or the other, focus and timer included.
    void verifyMode(bool online) const
    {
        QCOMPARE(txtIP->isEnabled(), !online);
        QCOMPARE(txtPort->isEnabled(), !online);
        QCOMPARE(btnConn->isEnabled(), !online);
        QCOMPARE(btnDisconn->isEnabled(), online);
        QCOMPARE(txtInput->isEnabled(), online);
        QCOMPARE(txtDisplay->isEnabled(), online);
        QCOMPARE(timer->isActive(), online);
        QCOMPARE(QApplication::focusWidget(), online ? static_cast<QWidget *>(txtInput) : txtIP);
    }

    // Connected for real, and in Online mode as the socket's Connect event makes it.
    bool goOnline(LoopbackPeer &peer)
    {
        QSignalSpy connected(sock, &StreamSocket::Connected);
        txtPort->setText(QString::number(peer.port()));
        controller.btnConn_Click();
        if (!connected.wait(LoopbackPeer::TimeoutMs))
            return false;
        controller.Sock_Connect();
        return peer.client() != nullptr;
    }
};

} // namespace

class tst_ConnectionControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modeProceduresWriteEverySettingFromEitherMode_data()
    {
        QTest::addColumn<bool>("startOnline");
        QTest::addColumn<bool>("online");
        QTest::newRow("offline, again") << false << false;
        QTest::newRow("offline to online") << false << true;
        QTest::newRow("online to offline") << true << false;
        QTest::newRow("online, again") << true << true;
    }
    void modeProceduresWriteEverySettingFromEitherMode()
    {
        QFETCH(bool, startOnline);
        QFETCH(bool, online);
        Fixture f;
        if (startOnline)
            f.controller.EnterOnlineMode();
        const int clearsBefore = f.clears;
        if (online)
            f.controller.EnterOnlineMode();
        else
            f.controller.EnterOfflineMode();
        f.verifyMode(online);
        // Only coming online empties the transcript; going offline leaves it on view.
        QCOMPARE(f.clears - clearsBefore, online ? 1 : 0);
    }

    void connectHandsTheEndpointOverAndChangesNoControl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<qint32>("port");
        QTest::newRow("defaults") << u"127.0.0.1"_s << u"8040"_s << 8040;
        QTest::newRow("host as typed, blanks kept") << u" localhost "_s << u"8040"_s << 8040;
        QTest::newRow("port above 32767") << u"127.0.0.1"_s << u"40000"_s << 40000;
        QTest::newRow("negative port, sign-extended") << u"127.0.0.1"_s << u"-1"_s << -1;
    }
    void connectHandsTheEndpointOverAndChangesNoControl()
    {
        QFETCH(QString, host);
        QFETCH(QString, portText);
        QFETCH(qint32, port);
        Fixture f;
        f.txtIP->setText(host);
        f.txtPort->setText(portText);
        f.controller.btnConn_Click();
        QCOMPARE(f.sock->RemoteHost(), host);
        QCOMPARE(f.sock->RemotePort(), port);
        f.verifyMode(false);
        QCOMPARE(f.txtIP->text(), host);
        QCOMPARE(f.txtPort->text(), portText);
        QVERIFY(f.reported.isEmpty());
    }

    void portTextThatIsNoNumberIsReportedAndStartsNoAttempt_data()
    {
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("description");
        QTest::newRow("letters") << u"abc"_s << u"잘못된 포트 번호: \"abc\""_s;
        QTest::newRow("empty") << QString() << u"잘못된 포트 번호: \"\""_s;
        QTest::newRow("full-width digits") << u"８０４０"_s << u"잘못된 포트 번호: \"８０４０\""_s;
        QTest::newRow("long text, shortened")
            << QString(500, u'9') << u"잘못된 포트 번호: \""_s + QString(40, u'9') + u"…\""_s;
    }
    void portTextThatIsNoNumberIsReportedAndStartsNoAttempt()
    {
        QFETCH(QString, portText);
        QFETCH(QString, description);
        Fixture f;
        QSignalSpy errors(f.sock, &StreamSocket::Error);
        f.txtPort->setText(portText);
        f.controller.btnConn_Click();
        QCOMPARE(f.reported.size(), 1);
        QCOMPARE(f.reported.first().Description, description);
        QCOMPARE(f.sock->State(), StreamSocket::SocketState::Closed);
        QTest::qWait(50);
        QCOMPARE(errors.size(), 0); // reported once, by the controller alone
    }

    void disconnectClosesAndGoesOffline()
    {
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.goOnline(peer));
        QTcpSocket *server = peer.client();
        QSignalSpy serverSawClose(server, &QTcpSocket::disconnected);
        f.controller.btnDisconn_Click();
        f.verifyMode(false);
        QVERIFY(f.sock->State() != StreamSocket::SocketState::Connected);
        QVERIFY(serverSawClose.wait(LoopbackPeer::TimeoutMs));
    }

    void exitEndsTheProgramAndDoesNothingFirst()
    {
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.goOnline(peer));
        f.controller.btnExit_Click();
        QCOMPARE(f.ends, 1);
        QCOMPARE(f.sock->State(), StreamSocket::SocketState::Connected);
        f.verifyMode(true);
    }

    void watchdogLeavesALiveConnectionAlone()
    {
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.goOnline(peer));
        f.watchdog.Timer_Timer();
        f.verifyMode(true);
        QCOMPARE(f.sock->State(), StreamSocket::SocketState::Connected);
    }

    void watchdogTickAfterServerCloseGoesOfflineSilently()
    {
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.goOnline(peer));
        peer.closeClient();
        QTRY_VERIFY_WITH_TIMEOUT(f.sock->State() != StreamSocket::SocketState::Connected,
                                 LoopbackPeer::TimeoutMs);
        f.watchdog.Timer_Timer(); // one tick is enough
        f.verifyMode(false);
        QCOMPARE(f.sock->State(), StreamSocket::SocketState::Closed);
        QVERIFY(f.appended.isEmpty());
        QVERIFY(f.reported.isEmpty());
    }

    void errorReportClosesGoesOfflineThenAppendsTwoParts_data()
    {
        QTest::addColumn<QString>("description");
        QTest::newRow("one line") << u"Connection refused"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("with a line break") << u"first\r\nsecond"_s;
    }
    void errorReportClosesGoesOfflineThenAppendsTwoParts()
    {
        QFETCH(QString, description);
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.goOnline(peer));
        SocketError error;
        error.Number = 10061;
        error.Description = description;
        f.errorReport.Sock_Error(error);
        f.verifyMode(false);
        QCOMPARE(f.sock->State(), StreamSocket::SocketState::Closed);
        QCOMPARE(f.appended,
                 QStringList({u"### 다음과 같은 소켓 에러가 발생했습니다. ###"_s, u"- "_s + description}));
        QCOMPARE(f.displayEnabledAtAppend, QList<bool>({false, false}));
    }
};

QTEST_MAIN(tst_ConnectionControl)
#include "tst_connectioncontrol.moc"
