#include "LoopbackPeer.h"
#include "SocketError.h"
#include "StreamSocket.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SocketError)

enum class FirstAttempt { ToListeningPeer, ToClosedPort, ToPortZero };
Q_DECLARE_METATYPE(FirstAttempt)

class tst_StreamSocket : public QObject
{
    Q_OBJECT

private:
    // A socket with spies on its three events.
    struct Client
    {
        StreamSocket sock;
        QSignalSpy connected{&sock, &StreamSocket::Connected};
        QSignalSpy arrivals{&sock, &StreamSocket::DataArrival};
        QSignalSpy errors{&sock, &StreamSocket::Error};

        void connectTo(qint32 port, const QString &host = u"127.0.0.1"_s)
        {
            sock.SetRemoteHost(host);
            sock.SetRemotePort(port);
            sock.Connect();
        }
        [[nodiscard]] QString lastErrorDescription() const
        {
            return errors.isEmpty() ? QString()
                                    : errors.last().at(0).value<SocketError>().Description;
        }
    };

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<SocketError>(); }

    void connectReportsUpAfterTheCallReturns()
    {
        LoopbackPeer peer;
        Client c;
        c.connectTo(peer.port());
        QCOMPARE(c.connected.size(), 0); // never from inside the call
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QCOMPARE(c.sock.State(), StreamSocket::SocketState::Connected);
        QVERIFY(peer.client());
        QCOMPARE(c.errors.size(), 0);
    }

    void linesAreNotHeldBackOnceConnected()
    {
        LoopbackPeer peer;
        Client c;
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        auto *socket = c.sock.findChild<QTcpSocket *>();
        QVERIFY(socket);
        QCOMPARE(socket->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    }

    void refusedAttemptIsAnErrorAfterTheCallReturns()
    {
        Client c;
        c.connectTo(LoopbackPeer::closedPort());
        QCOMPARE(c.errors.size(), 0);
        QVERIFY(c.errors.wait(LoopbackPeer::TimeoutMs));
        QCOMPARE(c.errors.size(), 1);
        QCOMPARE(c.lastErrorDescription(), u"Connection refused"_s);
        QCOMPARE(c.connected.size(), 0);
        QVERIFY(c.sock.State() != StreamSocket::SocketState::Connected);
    }

    void portOutsideTheTcpRangeIsAnError_data()
    {
        QTest::addColumn<qint32>("port");
        QTest::newRow("zero") << 0;
        QTest::newRow("minus one, not wrapped to 65535") << -1;
        QTest::newRow("lowest sign-extended") << -32768;
        QTest::newRow("just above the range") << 65536;
    }
    void portOutsideTheTcpRangeIsAnError()
    {
        QFETCH(qint32, port);
        Client c;
        c.connectTo(port);
        QCOMPARE(c.errors.size(), 0);
        QVERIFY(c.errors.wait(LoopbackPeer::TimeoutMs));
        QCOMPARE(c.lastErrorDescription(),
                 u"Invalid port %1: a port must be from 1 to 65535"_s.arg(port));
        QCOMPARE(c.connected.size(), 0);
        QCOMPARE(c.sock.State(), StreamSocket::SocketState::Closed);
    }

    void peerCloseIsNotAnErrorAndItsLastDataComesFirst()
    {
        LoopbackPeer peer;
        Client c;
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QVERIFY(peer.send("bye\r\n"));
        peer.closeClient();

        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        // Not down while what the peer sent is still to be taken.
        QTest::qWait(100);
        QCOMPARE(c.sock.State(), StreamSocket::SocketState::Connected);
        QString data;
        c.sock.GetData(data);
        QCOMPARE(data, u"bye\r\n"_s);
        QTRY_VERIFY_WITH_TIMEOUT(c.sock.State() != StreamSocket::SocketState::Connected,
                                 LoopbackPeer::TimeoutMs);
        QCOMPARE(c.errors.size(), 0);
    }

    // Far more than the socket takes from the system at once, written and
    // closed at once: every byte still arrives, in order, before the end.
    void bigWriteThenCloseArrivesWhole()
    {
        QString lines;
        for (int i = 0; i < 200'000; ++i)
            lines += u"line "_s + QString::number(i).rightJustified(8, u'0') + u" 줄\r\n"_s;
        LoopbackPeer peer;
        Client c;
        QString taken;
        connect(&c.sock, &StreamSocket::DataArrival, &c.sock, [&] {
            QString data;
            c.sock.GetData(data);
            taken += data;
        });
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QVERIFY(peer.client());
        peer.client()->write(lines.toUtf8());
        peer.closeClient();

        QTRY_VERIFY_WITH_TIMEOUT(c.sock.State() != StreamSocket::SocketState::Connected, 4 * LoopbackPeer::TimeoutMs);
        QCOMPARE(taken.size(), lines.size());
        QVERIFY(taken == lines);
        QVERIFY(c.arrivals.size() > 1);
        QCOMPARE(c.errors.size(), 0);
    }

    void getDataTakesEverythingWaitingAsText()
    {
        LoopbackPeer peer;
        Client c;
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QVERIFY(peer.send("abc"));
        QVERIFY(peer.send("def \xea\xb0\x80"));
        QTRY_VERIFY_WITH_TIMEOUT(!c.arrivals.isEmpty(), LoopbackPeer::TimeoutMs);
        QTest::qWait(50); // let both writes reach the socket before taking
        QString data;
        c.sock.GetData(data);
        QCOMPARE(data, u"abcdef 가"_s);
        // Nothing is left, and no further event says otherwise.
        const qsizetype arrivals = c.arrivals.size();
        QTest::qWait(50);
        QCOMPARE(c.arrivals.size(), arrivals);
    }

    void characterSplitOverArrivalsWaitsForItsRest()
    {
        LoopbackPeer peer;
        Client c;
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QString data;

        QVERIFY(peer.send("ab\xea\xb0")); // 가 without its last byte
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QCOMPARE(data, u"ab"_s);
        QVERIFY(c.sock.HasPartialCharacter());

        QVERIFY(peer.send("\x80!"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QCOMPARE(data, u"가!"_s);
        QVERIFY(!c.sock.HasPartialCharacter());

        // A new connection does not complete what the old one left unfinished.
        QVERIFY(peer.send("\xea\xb0"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QVERIFY(c.sock.HasPartialCharacter());
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(peer.acceptedCount(), 2, LoopbackPeer::TimeoutMs);
        QVERIFY(!c.sock.HasPartialCharacter());
        QVERIFY(peer.send("\x80z"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QCOMPARE(data, u"\uFFFDz"_s);
    }

    void characterCutOffByThePeerCloseIsShownBroken_data()
    {
        QTest::addColumn<bool>("takenBeforeTheClose");
        QTest::newRow("close comes with the data") << false;
        QTest::newRow("close comes after the data was taken") << true;
    }
    void characterCutOffByThePeerCloseIsShownBroken()
    {
        QFETCH(bool, takenBeforeTheClose);
        LoopbackPeer peer;
        Client c;
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QVERIFY(peer.send("ok\xea\xb0"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        QString taken;
        if (takenBeforeTheClose) {
            c.sock.GetData(taken);
            QCOMPARE(taken, u"ok"_s);
        }
        peer.closeClient();
        if (takenBeforeTheClose)
            QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs)); // one more, for the remnant
        auto *socket = c.sock.findChild<QTcpSocket *>();
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState,
                                  LoopbackPeer::TimeoutMs);
        // Still up until the remnant has been taken.
        QCOMPARE(c.sock.State(), StreamSocket::SocketState::Connected);
        QString data;
        c.sock.GetData(data);
        taken += data;
        QVERIFY(taken.startsWith(u"ok"_s));
        QVERIFY(taken.size() > 2);
        QCOMPARE(taken.sliced(2), QString(taken.size() - 2, QChar::ReplacementCharacter));
        QVERIFY(c.sock.State() != StreamSocket::SocketState::Connected);
        QCOMPARE(c.errors.size(), 0);
    }

    void connectWhilePendingAbandonsTheFirstAttemptSilently_data()
    {
        QTest::addColumn<FirstAttempt>("first");
        QTest::newRow("first would connect") << FirstAttempt::ToListeningPeer;
        QTest::newRow("first would be refused") << FirstAttempt::ToClosedPort;
        QTest::newRow("first has its error already queued") << FirstAttempt::ToPortZero;
    }
    void connectWhilePendingAbandonsTheFirstAttemptSilently()
    {
        QFETCH(FirstAttempt, first);
        LoopbackPeer firstPeer;
        LoopbackPeer second;
        Client c;
        switch (first) {
        case FirstAttempt::ToListeningPeer: c.connectTo(firstPeer.port()); break;
        case FirstAttempt::ToClosedPort: c.connectTo(LoopbackPeer::closedPort()); break;
        case FirstAttempt::ToPortZero: c.connectTo(0); break;
        }
        c.connectTo(second.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QVERIFY(second.client());
        QTest::qWait(50);
        QCOMPARE(c.connected.size(), 1);
        QCOMPARE(c.errors.size(), 0);
        QCOMPARE(c.sock.State(), StreamSocket::SocketState::Connected);
    }

    void closeWorksInEveryStateAndSilencesTheOldConnection()
    {
        LoopbackPeer peer;
        Client c;
        c.sock.Close(); // never opened
        c.connectTo(peer.port());
        c.sock.Close(); // attempt pending
        c.connectTo(0);
        c.sock.Close(); // its error already queued
        QTest::qWait(50);
        QCOMPARE(c.connected.size(), 0);
        QCOMPARE(c.errors.size(), 0);

        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        QVERIFY(peer.send("late"));
        c.sock.Close(); // up, with data waiting
        c.sock.Close(); // already closed
        QTest::qWait(50);
        QCOMPARE(c.arrivals.size(), 0);
        QCOMPARE(c.errors.size(), 0);
        QVERIFY(c.sock.State() != StreamSocket::SocketState::Connected);

        c.connectTo(peer.port()); // accepted again afterwards
        QTRY_COMPARE_WITH_TIMEOUT(c.connected.size(), 2, LoopbackPeer::TimeoutMs);
    }

    void sendDataPutsExactlyTheTextOnTheWire()
    {
        LoopbackPeer peer;
        Client c;
        c.connectTo(peer.port());
        QVERIFY(c.connected.wait(LoopbackPeer::TimeoutMs));
        c.sock.SendData(u" hello "_s);
        c.sock.SendData(QString()); // adds nothing to the stream
        c.sock.SendData(u"안녕"_s);
        const QByteArray expected = " hello \xec\x95\x88\xeb\x85\x95";
        QCOMPARE(peer.received(expected.size()), expected);
        QCOMPARE(c.errors.size(), 0);
    }

    void sendDataWithoutAConnectionIsAnError()
    {
        Client c;
        c.sock.SendData(u"lost"_s);
        QCOMPARE(c.errors.size(), 0);
        QVERIFY(c.errors.wait(LoopbackPeer::TimeoutMs));
        QCOMPARE(c.lastErrorDescription(), u"Not connected: the text was not sent"_s);
    }
};

QTEST_GUILESS_MAIN(tst_StreamSocket)
#include "tst_streamsocket.moc"
