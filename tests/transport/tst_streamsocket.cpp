#include "LoopbackPeer.h"
#include "SocketError.h"
#include "StreamSocket.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#ifndef Q_OS_WIN
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SocketError)

enum class FirstAttempt { ToListeningPeer, ToClosedPort, ToPortZero };
Q_DECLARE_METATYPE(FirstAttempt)

namespace {

// How long an event that must not come is given to come anyway: far longer
// than a loopback event takes.
constexpr int NoEventWithinMs = 100;

// Whether the spied event stays away for that long.
bool staysAway(QSignalSpy &spy)
{
    const qsizetype before = spy.size();
    spy.wait(NoEventWithinMs);
    return spy.size() == before;
}

#ifndef Q_OS_WIN
// A descriptor of this process for the TCP connection from the given local
// port: what the system sees, whoever holds it.
int descriptorOfConnectionFrom(quint16 localPort)
{
    const QStringList entries = QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::System);
    for (const QString &entry : entries) {
        const int fd = entry.toInt();
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0
            && address.sin_family == AF_INET && ntohs(address.sin_port) == localPort)
            return fd;
    }
    return -1;
}

int intOption(int fd, int level, int option)
{
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, option, &value, &size) == 0 ? value : -1;
}
#endif

} // namespace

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
            return errors.isEmpty() ? QString() : errors.last().at(0).value<SocketError>().Description;
        }
        // A handler that takes every arrival into `taken`, as the window's does.
        QString taken;
        void takeEveryArrival()
        {
            QObject::connect(&sock, &StreamSocket::DataArrival, &sock, [this] {
                QString data;
                sock.GetData(data);
                taken += data;
            });
        }
        // Connected to a peer that has accepted: the start of most cases.
        [[nodiscard]] bool connectUp(LoopbackPeer &peer)
        {
            connectTo(peer.port());
            return connected.wait(LoopbackPeer::TimeoutMs) && peer.client() != nullptr;
        }
        // Until the socket has seen the peer's close: State() does not show
        // it while data waits, which is exactly what is tested then.
        [[nodiscard]] bool peerCloseSeen()
        {
            return QTest::qWaitFor([this] { return sock.LinkEnded(); }, LoopbackPeer::TimeoutMs);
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

    // Linux only: the descriptor is found through /proc. What the Windows
    // program sets, and why Wine cannot show it, is in docs/WINDOWS.md.
#ifndef Q_OS_WIN
    // Read back from the system on a real connection: lines are not held
    // back, and a far side that falls silent is given up on in time (an idle
    // link after 20 s and four probes 5 s apart, unacknowledged data after
    // 30 s, whichever ends first).
    void optionsInForceOnceConnected_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("expected");
        QTest::newRow("no delay") << int(IPPROTO_TCP) << int(TCP_NODELAY) << 1;
        QTest::newRow("keepalive") << int(SOL_SOCKET) << int(SO_KEEPALIVE) << 1;
        QTest::newRow("idle before probing, s") << int(IPPROTO_TCP) << int(TCP_KEEPIDLE) << 20;
        QTest::newRow("between probes, s") << int(IPPROTO_TCP) << int(TCP_KEEPINTVL) << 5;
        QTest::newRow("probes") << int(IPPROTO_TCP) << int(TCP_KEEPCNT) << 4;
        QTest::newRow("unacknowledged data, ms") << int(IPPROTO_TCP) << int(TCP_USER_TIMEOUT) << 30'000;
    }
    void optionsInForceOnceConnected()
    {
        QFETCH(int, level);
        QFETCH(int, option);
        QFETCH(int, expected);
        LoopbackPeer peer;
        Client c;
        QVERIFY(c.connectUp(peer));
        const int fd = descriptorOfConnectionFrom(peer.client()->peerPort());
        QVERIFY(fd >= 0);
        QCOMPARE(intOption(fd, level, option), expected);
    }
#endif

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
        QCOMPARE(c.lastErrorDescription(), u"잘못된 포트 %1: 포트는 1부터 65535까지입니다"_s.arg(port));
        QCOMPARE(c.connected.size(), 0);
        QCOMPARE(c.sock.State(), StreamSocket::SocketState::Closed);
    }

    void peerCloseIsNotAnErrorAndItsLastDataComesFirst()
    {
        LoopbackPeer peer;
        Client c;
        QVERIFY(c.connectUp(peer));
        QVERIFY(peer.send("bye\r\n"));
        peer.closeClient();

        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        // Not down while what the peer sent is still to be taken.
        QVERIFY(c.peerCloseSeen());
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
        c.takeEveryArrival();
        QVERIFY(c.connectUp(peer));
        QVERIFY(peer.client());
        peer.client()->write(lines.toUtf8());
        peer.closeClient();

        QTRY_VERIFY_WITH_TIMEOUT(c.sock.State() != StreamSocket::SocketState::Connected,
                                 4 * LoopbackPeer::TimeoutMs);
        QCOMPARE(c.taken.size(), lines.size());
        QVERIFY(c.taken == lines);
        QVERIFY(c.arrivals.size() > 1);
        QCOMPARE(c.errors.size(), 0);
    }

    void getDataTakesEverythingWaitingAsText()
    {
        LoopbackPeer peer;
        Client c;
        c.takeEveryArrival();
        QVERIFY(c.connectUp(peer));
        QVERIFY(peer.send("abc"));
        QVERIFY(peer.send("def \xea\xb0\x80"));
        QTRY_COMPARE_WITH_TIMEOUT(c.taken, u"abcdef 가"_s, LoopbackPeer::TimeoutMs);
        // One event for each time data was waiting, none once all is taken.
        QVERIFY(c.arrivals.size() <= 2);
        QVERIFY2(staysAway(c.arrivals), "a DataArrival with nothing left to take");
    }

    void characterSplitOverArrivalsWaitsForItsRest()
    {
        LoopbackPeer peer;
        Client c;
        QVERIFY(c.connectUp(peer));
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
        QCOMPARE(c.sock.CarriedOver(), 0);

        // Broken by what follows: its U+FFFD leads the text, counted apart.
        QVERIFY(peer.send("\xea\xb0"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QVERIFY(peer.send("/X"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QVERIFY(data.endsWith(u"/X"_s));
        QCOMPARE(c.sock.CarriedOver(), data.size() - 2);
        QCOMPARE(data.first(data.size() - 2), QString(data.size() - 2, QChar::ReplacementCharacter));

        // A new connection does not complete what the old one left unfinished.
        QVERIFY(peer.send("\xea\xb0"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QVERIFY(c.sock.HasPartialCharacter());
        QVERIFY(c.connectUp(peer));
        QTRY_COMPARE_WITH_TIMEOUT(peer.acceptedCount(), 2, LoopbackPeer::TimeoutMs);
        QVERIFY(!c.sock.HasPartialCharacter());
        QVERIFY(peer.send("\x80z"));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QCOMPARE(data, u"\uFFFDz"_s);
        QCOMPARE(c.sock.CarriedOver(), 0); // the new connection's own
    }

    // While the encoding is undecided, bytes that could be either wait a
    // moment; then an arrival of their own hands them over, counted as
    // carried over, so that the window keeps them apart from any new data.
    void undecidedBytesComeAsAnArrivalOfTheirOwn()
    {
        LoopbackPeer peer;
        Client c;
        QVERIFY(c.connectUp(peer));
        QString data;
        QVERIFY(peer.send("caf\xc3\xa9")); // café in UTF-8, 쳬 in code page 949
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QCOMPARE(data, u"caf"_s);
        QVERIFY(c.sock.HasPartialCharacter());
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QCOMPARE(data, u"é"_s);
        QCOMPARE(c.sock.CarriedOver(), 1);
        QVERIFY(!c.sock.HasPartialCharacter());
        QVERIFY2(staysAway(c.arrivals), "a DataArrival with nothing left to take");
    }

    // DataArrival counts the bytes waiting: those received and not yet
    // handed over as text, kept-back ones among them. After one arrival,
    // taken with GetData(), comes one more: from a second write, the
    // peer's close, or the end of the wait on an undecided encoding.
    void dataArrivalCountsTheBytesWaiting_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QList<qint32>>("counts");
        QTest::newRow("data alone") << QByteArray("hello") << QString() << QList<qint32>{5};
        QTest::newRow("a character split over two writes, 가 and !")
            << QByteArray("ab\xea\xb0") << u"write"_s << QList<qint32>{4, 4};
        QTest::newRow("a character cut off by the close")
            << QByteArray("ok\xea\xb0") << u"close"_s << QList<qint32>{4, 2};
        QTest::newRow("undecided bytes let go")
            << QByteArray("caf\xc3\xa9") << u"wait"_s << QList<qint32>{5, 2};
    }
    void dataArrivalCountsTheBytesWaiting()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, then);
        QFETCH(QList<qint32>, counts);
        LoopbackPeer peer;
        Client c;
        QVERIFY(c.connectUp(peer));
        QVERIFY(peer.send(first));
        QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        QString data;
        c.sock.GetData(data);
        if (then == u"write")
            QVERIFY(peer.send("\x80!"));
        else if (then == u"close")
            peer.closeClient();
        if (!then.isEmpty())
            QVERIFY(c.arrivals.wait(LoopbackPeer::TimeoutMs));
        c.sock.GetData(data);
        QVERIFY2(staysAway(c.arrivals), "a DataArrival with nothing left to take");
        QList<qint32> seen;
        for (const QList<QVariant> &arrival : std::as_const(c.arrivals))
            seen.append(arrival.at(0).value<qint32>());
        QCOMPARE(seen, counts);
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
        QVERIFY(c.connectUp(peer));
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
        QVERIFY(c.peerCloseSeen());
        // Still up until the remnant has been taken.
        QCOMPARE(c.sock.State(), StreamSocket::SocketState::Connected);
        QString data;
        c.sock.GetData(data);
        // Taken apart from the text it began in, the remnant is that text's end.
        QCOMPARE(c.sock.CarriedOver(), takenBeforeTheClose ? data.size() : 0);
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
        case FirstAttempt::ToListeningPeer:
            c.connectTo(firstPeer.port());
            break;
        case FirstAttempt::ToClosedPort:
            c.connectTo(LoopbackPeer::closedPort());
            break;
        case FirstAttempt::ToPortZero:
            c.connectTo(0);
            break;
        }
        QVERIFY(c.connectUp(second));
        QVERIFY2(staysAway(c.errors), "an Error event of the abandoned attempt");
        QCOMPARE(c.connected.size(), 1);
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
        QVERIFY2(staysAway(c.errors), "an Error event of a closed attempt");
        QCOMPARE(c.connected.size(), 0);

        QVERIFY(c.connectUp(peer));
        QVERIFY(peer.send("late"));
        c.sock.Close(); // up, with data waiting
        c.sock.Close(); // already closed
        QVERIFY2(staysAway(c.arrivals), "a DataArrival of the closed connection");
        QCOMPARE(c.errors.size(), 0);
        QVERIFY(c.sock.State() != StreamSocket::SocketState::Connected);

        c.connectTo(peer.port()); // accepted again afterwards
        QTRY_COMPARE_WITH_TIMEOUT(c.connected.size(), 2, LoopbackPeer::TimeoutMs);
    }

    // UTF-8 with nothing added. Half of a surrogate pair is no character
    // and has no bytes of its own: it goes out as U+FFFD, never as '?'.
    void sendDataPutsExactlyTheTextOnTheWire_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("spaces kept") << u" hello "_s << QByteArray(" hello ");
        QTest::newRow("Hangul") << u"안녕"_s << QByteArray("\xec\x95\x88\xeb\x85\x95");
        QTest::newRow("beyond U+FFFF") << u"a\U0001F600"_s << QByteArray("a\xf0\x9f\x98\x80");
        QTest::newRow("lone first half") << (u"a"_s + QChar(0xD83D)) << QByteArray("a\xef\xbf\xbd");
        QTest::newRow("lone second half") << (QChar(0xDE00) + u"b"_s)
                                          << QByteArray("\xef\xbf\xbd"
                                                        "b");
        QTest::newRow("halves the wrong way round")
            << (QString(QChar(0xDE00)) + QChar(0xD83D)) << QByteArray("\xef\xbf\xbd\xef\xbf\xbd");
    }
    void sendDataPutsExactlyTheTextOnTheWire()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        LoopbackPeer peer;
        Client c;
        QVERIFY(c.connectUp(peer));
        QVERIFY(c.sock.SendData(text));
        QVERIFY(c.sock.SendData(QString())); // adds nothing to the stream
        QVERIFY(c.sock.SendData(u"|"_s));
        QCOMPARE(peer.received(bytes.size() + 1), bytes + "|");
        QCOMPARE(c.errors.size(), 0);
    }

    // A line larger than the system takes at once goes to it in part, and
    // the rest through the socket's thread: the lines after it must not
    // overtake it.
    void linesKeepTheirOrderWhenTheSystemIsFull()
    {
        LoopbackPeer peer;
        Client c;
        QVERIFY(c.connectUp(peer));
        const QByteArray big(16 << 20, 'a');
        QVERIFY(c.sock.SendData(QString::fromLatin1(big)));
        QByteArray expected = big;
        // While the peer takes some in between, so that the system has room
        // now and then before the big line has all gone.
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            const QByteArray line = "|" + QByteArray::number(i);
            QVERIFY(c.sock.SendData(QString::fromLatin1(line)));
            expected += line;
        }
        const QByteArray received = peer.received(expected.size(), 4 * LoopbackPeer::TimeoutMs);
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        QCOMPARE(c.errors.size(), 0);
    }

    void sendDataWithoutAConnectionIsAnError()
    {
        Client c;
        QVERIFY(!c.sock.SendData(u"lost"_s)); // the caller can keep the text
        QCOMPARE(c.errors.size(), 0);
        QVERIFY(c.errors.wait(LoopbackPeer::TimeoutMs));
        QCOMPARE(c.lastErrorDescription(), u"연결되어 있지 않아 글을 보내지 못했습니다"_s);
    }

    // The socket is dropped in its own thread as the adapter goes, while it
    // is still reading a flood. Nothing it reports of that may reach a
    // handler of the adapter, and the thread must be done with the socket
    // before the adapter's members are freed: the sanitizer build tells.
    void destructionWhileConnectedRunsNoHandler()
    {
        LoopbackPeer peer;
        auto c = std::make_unique<Client>();
        QVERIFY(c->connectUp(peer));
        QVERIFY(peer.send("\xea\xb0")); // half a character: the close handler has work to do
        QVERIFY(c->arrivals.wait(LoopbackPeer::TimeoutMs));
        QString data;
        c->sock.GetData(data);
        QVERIFY(c->sock.HasPartialCharacter());
        QTcpSocket *const server = peer.client();
        server->write(QByteArray(4 << 20, 'x'));
        QVERIFY(server->waitForBytesWritten(LoopbackPeer::TimeoutMs));
        int reports = 0;
        QObject watcher;
        connect(&c->sock, &StreamSocket::DataArrival, &watcher, [&reports] { ++reports; });
        connect(&c->sock, &StreamSocket::Error, &watcher, [&reports] { ++reports; });
        c.reset();
        QCOMPARE(reports, 0);
        // Dropped, not left open in a thread nobody ends. Under Wine a peer
        // that has sent data the client never read does not see that close
        // (one that has sent nothing does): only Linux shows it here.
#ifndef Q_OS_WIN
        QTRY_VERIFY_WITH_TIMEOUT(server->state() == QAbstractSocket::UnconnectedState, LoopbackPeer::TimeoutMs);
#endif
    }
};

QTEST_GUILESS_MAIN(tst_StreamSocket)
#include "tst_streamsocket.moc"
