#include "ChatWindow.h"
#include "LoopbackPeer.h"
#include "StreamSocket.h"
#include "TranscriptView.h"
#include "frmMain.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Code page 949 bytes, from Python's cp949 codec.
const QByteArray GreetingCp949 = QByteArray::fromHex("bec8b3e7c7cfbcbcbfe42c20bfa9b7afbad0210d0a");
const QString Greeting = u"안녕하세요, 여러분!\r\n"_s;
// "반갑습니다 😀": the emoji is not in the code page.
const QString Reply = u"반갑습니다 😀"_s;
const QByteArray ReplyCp949 = QByteArray::fromHex("b9ddb0a9bdc0b4cfb4d9203f");

// Online, with the server's greeting shown; a greeting in code page 949
// switches the connection to it.
bool connectAndGreet(Window &win, LoopbackPeer &peer, const QByteArray &greeting = GreetingCp949)
{
    return win.connectOnline(peer) && peer.send(greeting)
           && QTest::qWaitFor([&win] { return win.w.txtDisplay->textModel().text() == Greeting; },
                              LoopbackPeer::TimeoutMs);
}

void sendLine(Window &win, const QString &line)
{
    win.w.txtInput->setText(line);
    QTest::keyClick(win.w.txtInput, Qt::Key_Return);
}

// An ncat chat room on 127.0.0.1: whatever one member sends goes to all others.
class NcatRoom
{
public:
    NcatRoom()
    {
        // A port free this moment, let go again for ncat to take.
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            m_port = probe.serverPort();
        }
        m_ncat.start(u"ncat"_s, {u"--broker"_s, u"-l"_s, u"127.0.0.1"_s, QString::number(m_port)});
        if (!m_ncat.waitForStarted(LoopbackPeer::TimeoutMs))
            return;
        // Listening once a connection is accepted; the probe leaves at once.
        m_ready = QTest::qWaitFor(
            [this] {
                QTcpSocket probe;
                probe.connectToHost(u"127.0.0.1"_s, m_port);
                return probe.waitForConnected(200);
            },
            LoopbackPeer::TimeoutMs);
    }
    ~NcatRoom()
    {
        m_ncat.kill();
        m_ncat.waitForFinished(LoopbackPeer::TimeoutMs);
    }
    Q_DISABLE_COPY_MOVE(NcatRoom)

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    QProcess m_ncat;
    quint16 m_port = 0;
    bool m_ready = false;
};

} // namespace

// The window against servers and peers that speak code page 949, the
// encoding of older Korean chat programs, and against UTF-8 ones.
class tst_KoreanPeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void greetingsBothWays_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("replyBytes");
        QTest::newRow("code page 949 peer") << GreetingCp949 << ReplyCp949;
        QTest::newRow("UTF-8 peer") << Greeting.toUtf8() << Reply.toUtf8();
    }
    void greetingsBothWays()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, replyBytes);
        LoopbackPeer peer;
        Window win;
        QVERIFY(connectAndGreet(win, peer, greeting));
        sendLine(win, Reply);
        sendLine(win, u"/x ok"_s);
        QCOMPARE(peer.received(replyBytes.size() + 5), replyBytes + "/x ok");
    }

    // After a greeting has switched the connection, a sentence with ASCII
    // in it comes in two writes, cut at every byte; each write is one arrival.
    void sentenceCutAnywhereArrivesWhole()
    {
        const QByteArray sentence =
            QByteArray::fromHex("bfc0b4c320b3afbebeb0a120c1c1b3d7bfe42e"); // 오늘 날씨가 좋네요.
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        QSignalSpy arrivals(win.w.Sock, &StreamSocket::DataArrival);
        QVERIFY(peer.send(GreetingCp949));
        QVERIFY(arrivals.wait(LoopbackPeer::TimeoutMs));
        QString expected = Greeting;
        for (qsizetype cut = 1; cut < sentence.size(); ++cut) {
            for (const QByteArray &part : {sentence.first(cut), sentence.sliced(cut)}) {
                const qsizetype before = arrivals.size();
                QVERIFY(peer.send(part));
                QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), before + 1, LoopbackPeer::TimeoutMs);
            }
            expected += u"오늘 날씨가 좋네요."_s;
            QVERIFY2(win.w.txtDisplay->textModel().text() == expected, qPrintable(u"cut at %1"_s.arg(cut)));
        }
        QVERIFY(win.online());
    }

    // The close order is ASCII in both encodings, and, as in UTF-8, an
    // arrival that stops inside a character is not one. A character cut off
    // by the server's close is shown as broken.
    void closeInCodePage949_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<bool>("peerCloses");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("staysOnline");
        QTest::newRow("close order") << QByteArray(" /x ") << false << QString() << false;
        QTest::newRow("close order and a lead byte") << QByteArray(" /x \xb3") << false << u" /x "_s << true;
        QTest::newRow("lead byte, then the peer closes") << QByteArray("\xb3") << true << u"\uFFFD"_s << false;
    }
    void closeInCodePage949()
    {
        QFETCH(QByteArray, last);
        QFETCH(bool, peerCloses);
        QFETCH(QString, shown);
        QFETCH(bool, staysOnline);
        LoopbackPeer peer;
        Window win;
        QVERIFY(connectAndGreet(win, peer));
        QVERIFY(peer.send(last));
        if (peerCloses)
            peer.closeClient();
        if (staysOnline) {
            QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), QString(Greeting + shown),
                                      LoopbackPeer::TimeoutMs);
            QVERIFY(win.online());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString(Greeting + shown));
    }

    // A server of the old kind on a slow link: its greeting comes a few bytes
    // at a time, each piece a segment of its own (no Nagle delay), with real
    // pauses; then its line end and a whole second line (a CR LF cut in two
    // would show as CR CR LF). The connection still switches, and
    // everything after the byte that decided it shows right; held back
    // meanwhile, the first line normally shows whole too.
    void slowCodePage949Greeting_data()
    {
        QTest::addColumn<qsizetype>("bytesPerWrite");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("one byte every 20 ms") << qsizetype(1) << 20;
        QTest::newRow("five bytes every 50 ms") << qsizetype(5) << 50;
    }
    void slowCodePage949Greeting()
    {
        QFETCH(qsizetype, bytesPerWrite);
        QFETCH(int, pauseMs);
        // 천천히 오는 안녕하세요 인사말: 천 is C3 B5, two-byte UTF-8 too; the
        // C8 F7 of 히 is no UTF-8 and decides.
        const QByteArray slowLine =
            QByteArray::fromHex("c3b5c3b5c8f720bfc0b4c220bec8b3e7c7cfbcbcbfe420c0cebbe7b8bb");
        const QString slowText = u"천천히 오는 안녕하세요 인사말"_s;
        const QString afterDecision = slowText.sliced(3); // after 히
        const QByteArray secondLine = QByteArray::fromHex("0d0ab5ceb9f8c2b020c1d920bec8b3e7c7cfbcbcbfe40d0a");
        const QString secondText = u"\r\n두번째 줄 안녕하세요\r\n"_s;

        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        peer.client()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QSignalSpy arrivals(win.w.Sock, &StreamSocket::DataArrival);
        for (qsizetype from = 0; from < slowLine.size(); from += bytesPerWrite) {
            QVERIFY(peer.send(slowLine.sliced(from, std::min(bytesPerWrite, slowLine.size() - from))));
            QTest::qWait(pauseMs);
        }
        QVERIFY(peer.send(secondLine));
        QTRY_VERIFY_WITH_TIMEOUT(win.w.txtDisplay->textModel().text().endsWith(secondText),
                                 LoopbackPeer::TimeoutMs);

        const QString shown = win.w.txtDisplay->textModel().text().toString();
        QVERIFY2(shown.endsWith(afterDecision + secondText), qPrintable(shown));
        qInfo("%lld arrivals; first line %s", static_cast<long long>(arrivals.size()),
              shown == slowText + secondText ? "whole" : "shown in part before the decision");
        QVERIFY(arrivals.size() > 3);
        sendLine(win, u"반갑습니다"_s);
        const QByteArray reply = QByteArray::fromHex("b9ddb0a9bdc0b4cfb4d9");
        QCOMPARE(peer.received(reply.size()), reply);
    }

    // Text that either encoding could be, with no line end: held back a
    // moment, then shown as UTF-8; a close order after it is still one.
    void undecidedTextShowsAfterAMoment()
    {
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        QElapsedTimer sent;
        sent.start();
        QVERIFY(peer.send("caf\xc3\xa9")); // café in UTF-8; 쳬 in code page 949
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), u"café"_s, LoopbackPeer::TimeoutMs);
        qInfo("shown %lld ms after it was sent", static_cast<long long>(sent.elapsed()));
        QVERIFY(peer.send("/X"));
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QCOMPARE(win.w.txtDisplay->textModel().text(), u"café"_s);
    }

    void nextConnectionStartsOverInUtf8()
    {
        Window win;
        {
            LoopbackPeer oldServer;
            QVERIFY(connectAndGreet(win, oldServer));
            QTest::mouseClick(win.w.btnDisconn, Qt::LeftButton);
            QVERIFY(!win.online());
        }
        LoopbackPeer newServer;
        QVERIFY(win.connectOnline(newServer));
        sendLine(win, Reply);
        QCOMPARE(newServer.received(Reply.toUtf8().size()), Reply.toUtf8());
        QVERIFY(newServer.send(Greeting.toUtf8()));
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), Greeting, LoopbackPeer::TimeoutMs);
    }

    // A room with one member of the old kind: both windows follow it, and
    // each window's line reaches the old member in its code page and the
    // other window as typed.
    void roomWithACodePage949Member()
    {
        QVERIFY2(!QStandardPaths::findExecutable(u"ncat"_s).isEmpty(),
                 "ncat is needed: scripts/setup --for-tests");
        NcatRoom room;
        QVERIFY(room.ready());
        QTcpSocket oldClient;
        oldClient.connectToHost(u"127.0.0.1"_s, room.port());
        QVERIFY(oldClient.waitForConnected(LoopbackPeer::TimeoutMs));
        Window first;
        Window second;
        for (Window *win : {&first, &second}) {
            win->w.txtPort->setText(QString::number(room.port()));
            QTest::mouseClick(win->w.btnConn, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(win->online(), LoopbackPeer::TimeoutMs);
        }
        // The broker has both windows in the room once a line reaches both.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                oldClient.write(GreetingCp949);
                oldClient.flush();
                QTest::qWait(50);
                return first.w.txtDisplay->textModel().text().endsWith(Greeting)
                       && second.w.txtDisplay->textModel().text().endsWith(Greeting);
            }(),
            LoopbackPeer::TimeoutMs);
        first.w.txtDisplay->setText(QString());
        second.w.txtDisplay->setText(QString());

        sendLine(first, Reply);
        QTRY_COMPARE_WITH_TIMEOUT(second.w.txtDisplay->textModel().text(), QString(Reply.left(6) + u"?"_s),
                                  LoopbackPeer::TimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(oldClient.bytesAvailable(), ReplyCp949.size(), LoopbackPeer::TimeoutMs);
        QCOMPARE(oldClient.readAll(), ReplyCp949);
        QVERIFY(first.online() && second.online());
    }
};

QTEST_MAIN(tst_KoreanPeers)
#include "tst_koreanpeers.moc"
