#include "IncomingData.h"
#include "LoopbackPeer.h"
#include "StreamSocket.h"
#include "TranscriptView.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The handler with what it does recorded: each text the transcript gains,
// and whether it closed.
struct Handler
{
    StreamSocket sock;
    TranscriptView txtDisplay;
    QStringList appended;
    int offlineModes = 0;
    IncomingData incoming{sock, txtDisplay, [this] { ++offlineModes; }};
    QSignalSpy arrivals{&sock, &StreamSocket::DataArrival};

    Handler()
    {
        QObject::connect(&txtDisplay.textModel(), &TranscriptText::appended, &txtDisplay,
                         [this](qsizetype position, qsizetype count) {
                             appended.append(txtDisplay.textModel().text().sliced(position, count).toString());
                         });
    }

    [[nodiscard]] bool connectTo(const LoopbackPeer &peer)
    {
        QSignalSpy connected(&sock, &StreamSocket::Connected);
        sock.SetRemoteHost(u"127.0.0.1"_s);
        sock.SetRemotePort(peer.port());
        sock.Connect();
        return connected.wait(LoopbackPeer::TimeoutMs);
    }

    // The handler run once for the next arrival, as the window runs it.
    [[nodiscard]] bool handleNextArrival()
    {
        if (!arrivals.wait(LoopbackPeer::TimeoutMs))
            return false;
        incoming.Sock_DataArrival(arrivals.last().at(0).toInt());
        return true;
    }
};

// A line that settles the connection on UTF-8: from then on arrivals are
// written straight into the transcript.
const QByteArray SettlingLine = "\xec\x95\x88\xeb\x85\x95\r\n"; // 안녕

} // namespace

class tst_IncomingData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // TCP decides whether the close order comes alone or joined to the line
    // before it; either way the line is shown and the order obeyed. Each row
    // is one write of the server's, taken as one arrival, before the
    // encoding is settled and after.
    void closeOrderOnTheLastLine_data()
    {
        QTest::addColumn<bool>("settledFirst");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("closes");
        const QString spaces(1000, u' ');
        for (const bool settled : {false, true}) {
            const auto row = [settled](const char *name) {
                return &(QTest::addRow("%s, %s", settled ? "settled" : "undecided", name) << settled);
            };
            *row("alone") << u"/X"_s << QString() << true;
            *row("after a line, CR LF") << u"goodbye\r\n/X"_s << u"goodbye\r\n"_s << true;
            *row("after a line, LF, lower case, spaces") << u"a\nb\n /x "_s << u"a\r\nb\r\n"_s << true;
            *row("after an empty line") << u"\r\n/X"_s << u"\r\n"_s << true;
            *row("many spaces around it") << (u"bye\n"_s + spaces + u"/X"_s + spaces) << u"bye\r\n"_s << true;
            *row("no line break before it") << u"a/X"_s << u"a/X"_s << false;
            *row("a line break after it") << u"bye\r\n/X\r\n"_s << u"bye\r\n/X\r\n"_s << false;
            *row("a lone CR before it is no line break") << u"bye\r/X"_s << u"bye\r/X"_s << false;
            *row("tab on its line") << u"bye\n/X\t"_s << u"bye\r\n/X\t"_s << false;
            *row("on an earlier line only") << u"/X\nbye"_s << u"/X\r\nbye"_s << false;
        }
    }
    void closeOrderOnTheLastLine()
    {
        QFETCH(bool, settledFirst);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, closes);
        LoopbackPeer peer;
        Handler h;
        QVERIFY(h.connectTo(peer));
        if (settledFirst) {
            QVERIFY(peer.send(SettlingLine));
            QVERIFY(h.handleNextArrival());
            QVERIFY(h.sock.CanWriteData());
        }
        const QString before = h.txtDisplay.textModel().text().toString();
        QVERIFY(peer.send(text.toUtf8()));
        QVERIFY(h.handleNextArrival());
        QCOMPARE(h.txtDisplay.textModel().text(), QString(before + shown));
        QCOMPARE(h.offlineModes, closes ? 1 : 0);
        QCOMPARE(h.sock.State(),
                 closes ? StreamSocket::SocketState::Closed : StreamSocket::SocketState::Connected);
    }

    // U+FFFD for the broken end of the arrival before is that arrival's
    // text: shown first, and not part of this arrival's close test.
    void brokenCarryOverIsShownBeforeTheArrival_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("closes");
        QTest::newRow("then the close order") << u"/X"_s << true;
        QTest::newRow("then text") << u"more"_s << false;
    }
    void brokenCarryOverIsShownBeforeTheArrival()
    {
        QFETCH(QString, rest);
        QFETCH(bool, closes);
        Handler h;
        const QString broken(2, QChar::ReplacementCharacter);
        h.incoming.HandleText(broken + rest, broken.size());
        const QStringList expected = closes ? QStringList{broken} : QStringList{broken, rest};
        QCOMPARE(h.appended, expected);
        QCOMPARE(h.offlineModes, closes ? 1 : 0);
    }

    // Bytes held back while the encoding is undecided are let go as the hold
    // ends, by an arrival of their own; data that comes just then is taken
    // with them. The held text is the text before it: shown first, and not
    // part of its close test. The handler is kept waiting here until the
    // peer's next write is in, as when the two meet in one pass of the loop.
    void heldTextComesBeforeAnArrivalAtTheHoldsEnd_data()
    {
        QTest::addColumn<QByteArray>("arrival");
        QTest::addColumn<QStringList>("appended");
        QTest::addColumn<bool>("closes");
        QTest::newRow("then text") << QByteArray("ok\n") << QStringList{u"caf"_s, u"é"_s, u"ok\r\n"_s} << false;
        QTest::newRow("then the close order") << QByteArray("/X") << QStringList{u"caf"_s, u"é"_s} << true;
    }
    void heldTextComesBeforeAnArrivalAtTheHoldsEnd()
    {
        QFETCH(QByteArray, arrival);
        QFETCH(QStringList, appended);
        QFETCH(bool, closes);
        LoopbackPeer peer;
        Handler h;
        QVERIFY(h.connectTo(peer));
        QVERIFY(peer.send("caf\xc3\xa9")); // café in UTF-8, 쳬 in code page 949
        QVERIFY(h.handleNextArrival());
        QCOMPARE(h.appended, QStringList{u"caf"_s});
        QVERIFY(h.arrivals.wait(LoopbackPeer::TimeoutMs)); // the hold has ended
        QVERIFY(peer.send(arrival));
        QVERIFY(h.handleNextArrival());
        QCOMPARE(h.appended, appended);
        QCOMPARE(h.offlineModes, closes ? 1 : 0);
    }

    void arrivalCutInsideACharacterIsNeverTheCloseOrder()
    {
        Handler h;
        h.incoming.HandleText(u"/X"_s, 0, true);
        QCOMPARE(h.appended, QStringList{u"/X"_s});
        QCOMPARE(h.offlineModes, 0);
    }

    // Over a real socket: a character that never completes, then the close
    // order as a write of its own.
    void closeOrderAfterAnIncompleteCharacterIsObeyed()
    {
        LoopbackPeer peer;
        Handler h;
        connect(&h.sock, &StreamSocket::DataArrival, &h.sock,
                [&h](qint32 bytesTotal) { h.incoming.Sock_DataArrival(bytesTotal); });
        QVERIFY(h.connectTo(peer));
        QVERIFY(peer.send("bye \xea\xb0"));
        QVERIFY(h.arrivals.wait(LoopbackPeer::TimeoutMs));
        QVERIFY(peer.send("/X"));
        QTRY_COMPARE_WITH_TIMEOUT(h.offlineModes, 1, LoopbackPeer::TimeoutMs);
        QCOMPARE(h.appended.join(QString()), QString::fromUtf8("bye \xea\xb0"));
        QCOMPARE(h.sock.State(), StreamSocket::SocketState::Closed);
    }
};

QTEST_MAIN(tst_IncomingData)
#include "tst_incomingdata.moc"
