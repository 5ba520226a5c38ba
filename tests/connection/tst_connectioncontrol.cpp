#include "ChatWindow.h"
#include "LoopbackPeer.h"
#include "SocketError.h"
#include "StreamSocket.h"
#include "TranscriptView.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SocketError)

// How a button is pressed: with the mouse, which gives it the focus before
// its handler runs, or by click(), which runs the handler as it sees it,
// with no focus moving.
enum class Press { Mouse, Click };
Q_DECLARE_METATYPE(Press)

namespace {

constexpr std::array Presses{Press::Mouse, Press::Click};

const char *pressName(Press how)
{
    return how == Press::Mouse ? "mouse" : "click()";
}

void press(QPushButton *button, Press how)
{
    if (how == Press::Mouse)
        QTest::mouseClick(button, Qt::LeftButton);
    else
        button->click();
}

// A table of the two presses alone.
void pressRows()
{
    QTest::addColumn<Press>("how");
    for (const Press how : Presses)
        QTest::newRow(pressName(how)) << how;
}

// The real window, whose own wiring binds connection control to its
// controls; what the transcript held whenever it was disabled is noted, to
// show that a report comes after the return to Offline mode.
struct Fixture : QObject
{
    Window win;
    frmMain &w = win.w;
    QSignalSpy socketErrors{w.Sock, &StreamSocket::Error};
    QStringList textWhenDisabled;

    Fixture() { w.txtDisplay->installEventFilter(this); }
    ~Fixture() override { w.txtDisplay->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(Fixture)

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == w.txtDisplay && event->type() == QEvent::EnabledChange && !w.txtDisplay->isEnabled())
            textWhenDisabled.append(w.txtDisplay->textModel().text().toString());
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class tst_ConnectionControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<SocketError>(); }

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
            f.w.EnterOnlineMode();
        f.w.txtDisplay->setText(u"kept"_s);
        if (online)
            f.w.EnterOnlineMode();
        else
            f.w.EnterOfflineMode();
        QVERIFY(f.win.verifyMode(online));
        // Only coming online empties the transcript; going offline leaves it on view.
        QCOMPARE(f.w.txtDisplay->textModel().text(), online ? QString() : u"kept"_s);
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
        f.w.txtIP->setText(host);
        f.w.txtPort->setText(portText);
        f.w.btnConn->click(); // as the handler sees it: no focus moves with it
        QCOMPARE(f.w.Sock->RemoteHost(), host);
        QCOMPARE(f.w.Sock->RemotePort(), port);
        QVERIFY(f.win.verifyMode(false));
        QCOMPARE(f.w.txtIP->text(), host);
        QCOMPARE(f.w.txtPort->text(), portText);
        QCOMPARE(f.w.txtDisplay->textModel().text(), QString()); // no report
    }

    void portTextThatIsNoNumberIsReportedAndStartsNoAttempt_data()
    {
        QTest::addColumn<Press>("how");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("description");
        for (const Press how : Presses) {
            const char *by = pressName(how);
            QTest::addRow("letters, %s", by) << how << u"abc"_s << u"잘못된 포트 번호: \"abc\""_s;
            QTest::addRow("empty, %s", by) << how << QString() << u"잘못된 포트 번호: \"\""_s;
            QTest::addRow("full-width digits, %s", by)
                << how << u"８０４０"_s << u"잘못된 포트 번호: \"８０４０\""_s;
            QTest::addRow("long text, shortened, %s", by)
                << how << QString(500, u'9') << u"잘못된 포트 번호: \""_s + QString(40, u'9') + u"…\""_s;
        }
    }
    void portTextThatIsNoNumberIsReportedAndStartsNoAttempt()
    {
        QFETCH(Press, how);
        QFETCH(QString, portText);
        QFETCH(QString, description);
        Fixture f;
        f.w.txtPort->setText(portText);
        press(f.w.btnConn, how);
        QCOMPARE(f.w.txtDisplay->textModel().text(), QString(Window::heading() + u"- "_s + description));
        QVERIFY(f.win.verifyMode(false));
        QCOMPARE(f.w.txtPort->text(), portText);
        QCOMPARE(f.w.Sock->State(), StreamSocket::SocketState::Closed);
        // Reported once, by the controller alone: the socket raises no Error
        // event of its own for it, not even a late one.
        QTest::qWait(50);
        QCOMPARE(f.socketErrors.size(), 0);
    }

    void disconnectClosesAndGoesOfflineKeepingTheTranscript_data() { pressRows(); }
    void disconnectClosesAndGoesOfflineKeepingTheTranscript()
    {
        QFETCH(Press, how);
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.win.connectOnline(peer));
        QVERIFY(peer.send("hello\n"));
        QTRY_COMPARE_WITH_TIMEOUT(f.w.txtDisplay->textModel().text(), u"hello\r\n"_s, LoopbackPeer::TimeoutMs);
        QSignalSpy serverSawClose(peer.client(), &QTcpSocket::disconnected);
        press(f.w.btnDisconn, how);
        QVERIFY(f.win.verifyMode(false));
        QVERIFY(f.w.Sock->State() != StreamSocket::SocketState::Connected);
        QCOMPARE(f.w.txtDisplay->textModel().text(), u"hello\r\n"_s);
        QCOMPARE(f.w.txtIP->text(), u"127.0.0.1"_s);
        QCOMPARE(f.w.txtPort->text(), QString::number(peer.port()));
        QVERIFY(serverSawClose.wait(LoopbackPeer::TimeoutMs));
    }

    void exitEndsTheProgramAndDoesNothingFirst_data() { pressRows(); }
    void exitEndsTheProgramAndDoesNothingFirst()
    {
        QFETCH(Press, how);
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.win.connectOnline(peer));
        press(f.w.btnExit, how);
        QCOMPARE(f.win.ends, 1);
        QCOMPARE(f.w.Sock->State(), StreamSocket::SocketState::Connected);
        // The mouse gave the button the focus as it pressed it; handed back,
        // everything else is as Online mode set it.
        if (how == Press::Mouse) {
            QCOMPARE(f.win.focusName(), u"btnExit"_s);
            f.w.txtInput->setFocus();
        }
        QVERIFY(f.win.verifyMode(true));
    }

    void watchdogLeavesALiveConnectionAlone()
    {
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.win.connectOnline(peer));
        QSignalSpy ticks(f.w.Timer, &QTimer::timeout);
        QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 3; }, LoopbackPeer::TimeoutMs));
        QVERIFY(f.win.verifyMode(true));
        QCOMPARE(f.w.Sock->State(), StreamSocket::SocketState::Connected);
    }

    // The watchdog is held back until the socket has seen the close; then
    // its first tick is enough.
    void watchdogTickAfterServerCloseGoesOfflineSilently()
    {
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.win.connectOnline(peer));
        f.w.Timer->stop();
        peer.closeClient();
        QTRY_VERIFY_WITH_TIMEOUT(f.w.Sock->State() != StreamSocket::SocketState::Connected,
                                 LoopbackPeer::TimeoutMs);
        QSignalSpy ticks(f.w.Timer, &QTimer::timeout);
        f.w.Timer->start();
        QTRY_VERIFY_WITH_TIMEOUT(!f.win.online(), LoopbackPeer::TimeoutMs);
        QCOMPARE(ticks.size(), 1);
        QVERIFY(f.win.verifyMode(false));
        QCOMPARE(f.w.Sock->State(), StreamSocket::SocketState::Closed);
        QCOMPARE(f.w.txtDisplay->textModel().text(), QString());
    }

    // A close just after a tick is seen at the next one, a period (50 ms)
    // later: each of these closes falls there, so that each takes the
    // watchdog a whole period to notice. The quickest of three must come
    // within five periods, which a late tick on a loaded machine does not
    // spoil and a watchdog ten times slower cannot meet.
    void serverCloseIsNoticedWithinAFewPeriods()
    {
        using namespace std::chrono_literals;
        LoopbackPeer peer;
        Fixture f;
        Window::Clock::duration quickest = Window::Clock::duration::max();
        for (int close = 1; close <= 3; ++close) {
            QVERIFY(f.win.connectOnline(peer));
            QTRY_COMPARE_WITH_TIMEOUT(peer.acceptedCount(), close, LoopbackPeer::TimeoutMs);
            f.win.forgetWentOffline();
            std::optional<Window::Clock::time_point> closed;
            // Runs after the watchdog's own handler, which found the connection up.
            const QMetaObject::Connection closing = connect(f.w.Timer, &QTimer::timeout, &f, [&] {
                if (!closed) {
                    closed = Window::Clock::now();
                    peer.closeClient();
                }
            });
            QTRY_VERIFY_WITH_TIMEOUT(f.win.wentOffline().has_value(), LoopbackPeer::TimeoutMs);
            disconnect(closing);
            QVERIFY(closed);
            QVERIFY(f.win.verifyMode(false));
            QCOMPARE(f.w.txtDisplay->textModel().text(), QString());
            quickest = std::min(quickest, *f.win.wentOffline() - *closed);
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quickest).count();
        QVERIFY2(quickest < 250ms, qPrintable(u"noticed after %1 ms at the quickest"_s.arg(ms)));
    }

    void errorReportClosesGoesOfflineThenAppendsTwoParts_data()
    {
        QTest::addColumn<QString>("description");
        QTest::newRow("one line") << u"Connection refused"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("with a line break") << u"first\r\nsecond"_s;
        QTest::newRow("network unreachable") << u"Network is unreachable"_s;
    }
    void errorReportClosesGoesOfflineThenAppendsTwoParts()
    {
        QFETCH(QString, description);
        LoopbackPeer peer;
        Fixture f;
        QVERIFY(f.win.connectOnline(peer));
        QVERIFY(peer.send("earlier"));
        QTRY_COMPARE_WITH_TIMEOUT(f.w.txtDisplay->textModel().text(), u"earlier"_s, LoopbackPeer::TimeoutMs);
        // Raised here in the socket's place, as for a failure on an open
        // connection, which loopback cannot make on demand.
        SocketError error;
        error.Number = 10061;
        error.Description = description;
        Q_EMIT f.w.Sock->Error(error);
        QVERIFY(f.win.verifyMode(false));
        QCOMPARE(f.w.Sock->State(), StreamSocket::SocketState::Closed);
        QCOMPARE(f.w.txtDisplay->textModel().text(),
                 QString(u"earlier"_s + Window::heading() + u"- "_s + description));
        // Offline mode came first: the transcript was disabled before the report.
        QCOMPARE(f.textWhenDisabled, QStringList({u"earlier"_s}));
    }
};

QTEST_MAIN(tst_ConnectionControl)
#include "tst_connectioncontrol.moc"
