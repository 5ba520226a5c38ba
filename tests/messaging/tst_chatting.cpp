/*
 * Drives the real chat window against a loopback server to pin down what is shown, sent, obeyed or
 * reported while a user chats. Test tables pair incoming bytes with the transcript they must give,
 * and typed lines with the bytes that must reach the server. Chat holds both ends of one
 * connection: arrive() pushes bytes in and waits for the window's handler, and enter() types a
 * line whose bytes receivedBeforeMarker() reads back at the peer. A Chat is of use only once
 * connectToPeer() has succeeded. The remaining tests send composed text, repeated keys and a close
 * by the server through the same fixture.
 */
#include "ChatWindow.h"
#include "LoopbackPeer.h"
#include "SocketError.h"
#include "StreamSocket.h"
#include "TranscriptView.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

// Lets a SocketError be stored in a QVariant, which is how QSignalSpy keeps it and how
// lastErrorDescription() takes it out again.
Q_DECLARE_METATYPE(SocketError)

namespace {

// The real window, whose own wiring binds the handlers of messaging to the
// input line, the transcript and the socket, online with a loopback peer.
struct Chat
{
    // The order of these members matters. The references are bound into win and the spy watches
    // sock, so win has to come before them; on destruction the spy goes first, then the window,
    // and the peer last.
    LoopbackPeer peer;
    Window win;
    QLineEdit &txtInput = *win.w.txtInput;
    TranscriptView &txtDisplay = *win.w.txtDisplay;
    StreamSocket &sock = *win.w.Sock;
    // Counts handled DataArrival signals, not bytes or visible text, so an arrival that shows
    // nothing still counts.
    int arrivalsHandled = 0;
    QSignalSpy errors{&sock, &StreamSocket::Error};

    Chat()
    {
        // Connected after the window's own handler, so this runs once it is done.
        QObject::connect(&sock, &StreamSocket::DataArrival, &win, [this] { ++arrivalsHandled; });
    }

    [[nodiscard]] bool connectToPeer() { return win.connectOnline(peer); }
    // One write of the peer, waited for until the client's handler has taken it.
    [[nodiscard]] bool arrive(const QByteArray &bytes)
    {
        // Read before the send, so that an arrival handled at any moment from here on makes the
        // count differ.
        const int before = arrivalsHandled;
        // A failed send returns false at once instead of waiting for the timeout. One further
        // DataArrival ends the wait, whatever its size, so this is meant for writes small enough
        // to arrive in one piece.
        return peer.send(bytes)
               && QTest::qWaitFor([&] { return arrivalsHandled > before; }, LoopbackPeer::TimeoutMs);
    }
    // Replaces whatever the box held, then sends the key straight to the box, so the result does
    // not depend on which control has the focus. Nothing is waited for: bytes are looked for at
    // the peer and reports in the spy.
    void enter(const QString &line, Qt::Key key = Qt::Key_Return,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        txtInput.setText(line);
        QTest::keyClick(&txtInput, key, modifiers);
    }
    // What the peer received, up to and including a marker line sent last,
    // which shows that nothing else went out.
    [[nodiscard]] QByteArray receivedBeforeMarker(qsizetype expectedSize)
    {
        // TCP keeps the order of bytes, so whatever was sent earlier stands ahead of the marker.
        // For "hello" the size asked for is 5 + 1 and "hello#" comes back as "hello"; had a CR
        // gone out too, the result would differ from "hello" with or without the marker in it. The
        // marker takes the same route as the line under test, so the window must still be online.
        enter(u"#"_s);
        const QByteArray all = peer.received(expectedSize + 1);
        return all.endsWith('#') ? all.chopped(1) : all + "<no marker>";
    }
    // Reads the first argument of the latest Error signal. An empty result can also mean that no
    // error came.
    [[nodiscard]] QString lastErrorDescription() const
    {
        return errors.isEmpty() ? QString() : errors.last().at(0).value<SocketError>().Description;
    }
};

// Commits a composition into a box as the focus is about to leave it, as
// Qt's ibus input context does.
class CommitOnLeaving final : public QObject
{
public:
    // Watches the box from construction on, so build it after the connection is up; otherwise a
    // focus change during connecting could use up the composition.
    CommitOnLeaving(QLineEdit &box, QString composition)
        : m_composition(std::move(composition))
    {
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // FocusAboutToChange is delivered while the box still has the focus, ahead of FocusOut,
        // which is the last moment at which the text can still land in this box.
        if (event->type() == QEvent::FocusAboutToChange && !m_composition.isEmpty()) {
            QInputMethodEvent commit;
            // The stored text is emptied before the event is sent, so a second focus change, even
            // one set off by the commit itself, commits nothing.
            commit.setCommitString(std::exchange(m_composition, {}));
            QCoreApplication::sendEvent(watched, &commit);
        }
        // The event is only observed; returning true would keep it from the box.
        return false;
    }

private:
    QString m_composition;
};

} // namespace

// The tests that touch the window each build their own Chat, once for every data row, so no
// connection, transcript or half-typed line carries over.
class tst_Chatting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before any Chat exists, since the spy in Chat needs the signal's argument type to be
    // known when it is created.
    void initTestCase() { qRegisterMetaType<SocketError>(); }

    // Each arrival is one write of the peer, taken by the client before the
    // next is written. The transcript holds "earlier 안녕\r\n" to begin
    // with: its Hangul settles the connection on UTF-8, whose reading of
    // broken bytes the rows try.
    void arrivalsAreShownOrObeyed_data()
    {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("closes");
        const QString earlier = u"earlier 안녕\r\n"_s;
        QTest::newRow("close order") << QList<QByteArray>{"/X"} << earlier << true;
        QTest::newRow("close order, lower case") << QList<QByteArray>{"/x"} << earlier << true;
        // Plain spaces around the order are ignored. The rows below show that a line end, a tab,
        // an ideographic space or a NUL is not, and makes the same letters ordinary text.
        QTest::newRow("close order, spaces around") << QList<QByteArray>{"  /X "} << earlier << true;
        QTest::newRow("close order after text") << QList<QByteArray>{"hi", "/X"} << earlier + u"hi"_s << true;
        QTest::newRow("close order, CR LF behind")
            << QList<QByteArray>{"/X\r\n"} << earlier + u"/X\r\n"_s << false;
        QTest::newRow("close order, LF behind") << QList<QByteArray>{"/X\n"} << earlier + u"/X\r\n"_s << false;
        QTest::newRow("close order, tab behind") << QList<QByteArray>{"/X\t"} << earlier + u"/X\t"_s << false;
        QTest::newRow("close order, text before")
            << QList<QByteArray>{"ok /X"} << earlier + u"ok /X"_s << false;
        QTest::newRow("close order, text behind")
            << QList<QByteArray>{"/X ok"} << earlier + u"/X ok"_s << false;
        QTest::newRow("close order, ideographic space")
            << QList<QByteArray>{"\xe3\x80\x80/X"} << earlier + u"\u3000/X"_s << false;
        // Each arrival is judged alone: "/" has already been shown as text when "X" comes, and the
        // two are not joined into an order.
        QTest::newRow("close order split over two arrivals")
            << QList<QByteArray>{"/", "X"} << earlier + u"/X"_s << false;
        // EA B0 80 is 가. The two bytes behind "/X" yield no text yet, but they are enough to make
        // the arrival something other than the order.
        QTest::newRow("close order ending inside a character")
            << QList<QByteArray>{"/X\xea\xb0", "\x80"} << earlier + u"/X가"_s << false;
        QTest::newRow("line split over two arrivals")
            << QList<QByteArray>{"abc", "def"} << earlier + u"abcdef"_s << false;
        // A CR at the end of an arrival is shown at once. The LF that opens the next one then
        // counts as lone and gets a CR of its own, hence CR CR LF.
        QTest::newRow("CR LF split over two arrivals")
            << QList<QByteArray>{"abc\r", "\ndef"} << earlier + u"abc\r\r\ndef"_s << false;
        QTest::newRow("lone LF and lone CR")
            << QList<QByteArray>{"a\nb\rc"} << earlier + u"a\r\nb\rc"_s << false;
        QTest::newRow("arrivals that yield no text")
            << QList<QByteArray>{"\xea", "\xb0", "\x80"} << earlier + u"가"_s << false;
        // The literal is cut in two because "b" is a hex digit and would otherwise be read as part
        // of the escape \xff.
        QTest::newRow("invalid byte") << QList<QByteArray>{"a\xff"
                                                           "b"}
                                      << earlier + u"a\uFFFDb"_s << false;
        QTest::newRow("broken character across arrivals")
            << QList<QByteArray>{"\xc2", "A"} << earlier + u"\uFFFDA"_s << false;
        // C0 can begin no character and AF is a stray continuation byte, which makes two marks.
        // After E0 the next byte must be at least A0, so E0 80 AF gives three.
        QTest::newRow("overlong forms") << QList<QByteArray>{"a\xc0\xaf"
                                                             "b\xe0\x80\xaf"
                                                             "c"}
                                        << earlier + u"a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFDc"_s << false;
        // These are the two halves of a surrogate pair, each encoded on its own. UTF-8 allows only
        // 80 to 9F after ED, so all six bytes are replaced one by one.
        QTest::newRow("encoded surrogates") << QList<QByteArray>{"a\xed\xa0\xbd\xed\xb8\x80"
                                                                 "b"}
                                            << earlier + u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb"_s << false;
        QTest::newRow("arrival ending in a character that never completes")
            << QList<QByteArray>{"a\xf0\x9f\x98", "b"} << earlier + u"a\uFFFD\uFFFD\uFFFDb"_s << false;
        // The length is passed because the bytes contain a NUL, where a plain C string would end.
        // All of them are below 0x80, so Latin-1 and UTF-8 read them alike and fromLatin1() can
        // give the expected text.
        const QByteArray controls("a\0b\x01\x07\x08\x1b[31mc\x7f"
                                  "d\0",
                                  14);
        QTest::newRow("NUL and control characters kept")
            << QList<QByteArray>{controls} << earlier + QString::fromLatin1(controls) << false;
        QTest::newRow("close order with a NUL behind")
            << QList<QByteArray>{QByteArray("/X\0", 3)} << earlier + u"/X"_s + QChar(u'\0') << false;
        QTest::newRow("markup and links as they are")
            << QList<QByteArray>{"<b>x</b> http://example.invalid/"}
            << earlier + u"<b>x</b> http://example.invalid/"_s << false;
    }
    void arrivalsAreShownOrObeyed()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QString, shown);
        QFETCH(bool, closes);
        Chat chat;
        QVERIFY(chat.connectToPeer());
        QVERIFY(chat.arrive(u"earlier 안녕\r\n"_s.toUtf8()));
        for (const QByteArray &arrival : std::as_const(arrivals))
            QVERIFY(chat.arrive(arrival));

        QCOMPARE(chat.txtDisplay.textModel().text(), shown);
        // Counted in UTF-16 units, as QString counts: the caret stands behind the last thing
        // shown.
        QCOMPARE(chat.txtDisplay.caretPosition(), shown.size());
        QCOMPARE(chat.win.online(), !closes);
        QCOMPARE(chat.errors.size(), 0);
        if (closes) {
            QCOMPARE(chat.sock.State(), StreamSocket::SocketState::Closed);
            // The client's own state is already Closed, but the peer learns of it over the
            // network, so this has to be waited for.
            QTRY_COMPARE_WITH_TIMEOUT(chat.peer.client()->state(), QAbstractSocket::UnconnectedState,
                                      LoopbackPeer::TimeoutMs);
        } else {
            QCOMPARE(chat.sock.State(), StreamSocket::SocketState::Connected);
        }
    }

    void koreanSplitAtEveryByteOffsetIsShownWhole()
    {
        // A lone LF, since a CR LF cut between its two characters is shown
        // as CR CR LF on purpose.
        const QByteArray bytes = u"안녕! 세계 \U0001F600\n"_s.toUtf8();
        const QString text = u"안녕! 세계 \U0001F600\r\n"_s;
        Chat chat;
        QVERIFY(chat.connectToPeer());
        // The text takes 20 bytes, so the cuts run from 1 to 19 and fall inside each Hangul
        // syllable, inside the four-byte emoji and just before the LF.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
            // Only the transcript is emptied. The connection stays the same, so bytes wrongly held
            // back from one cut would spoil the next.
            chat.txtDisplay.setText(QString());
            QVERIFY(chat.arrive(bytes.first(cut)));
            QVERIFY(chat.arrive(bytes.sliced(cut)));
            QVERIFY2(chat.txtDisplay.textModel().text() == text, qPrintable(u"cut at byte %1"_s.arg(cut)));
        }
        QVERIFY(chat.win.online());
    }

    // The transcript holds "kept\r\n" when Enter is pressed.
    void enterSendsTheLineAsTypedOrClears_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("clears");
        const auto none = Qt::KeyboardModifiers();
        QTest::newRow("word") << u"hello"_s << Qt::Key_Return << none << QByteArray("hello") << false;
        QTest::newRow("spaces and case kept")
            << u"  Hi there "_s << Qt::Key_Return << none << QByteArray("  Hi there ") << false;
        QTest::newRow("Korean") << u"안녕하세요"_s << Qt::Key_Return << none
                                << QByteArray("\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94")
                                << false;
        // 50 syllables of three bytes and 50 letters of one: 100 characters in the box, 200 bytes
        // on the wire.
        const QString hundred = QString(50, u'가') + QString(50, u'a');
        QTest::newRow("100 characters") << hundred << Qt::Key_Return << none << hundred.toUtf8() << false;
        QTest::newRow("Shift+Enter") << u"s"_s << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                     << QByteArray("s") << false;
        QTest::newRow("Ctrl+Enter") << u"c"_s << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier)
                                    << QByteArray("c") << false;
        QTest::newRow("Alt+Enter") << u"a"_s << Qt::Key_Return << Qt::KeyboardModifiers(Qt::AltModifier)
                                   << QByteArray("a") << false;
        QTest::newRow("keypad Enter") << u"k"_s << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                      << QByteArray("k") << false;
        // Nothing goes out for an empty line, not even a line end, so the marker arrives alone.
        QTest::newRow("empty line") << QString() << Qt::Key_Return << none << QByteArray() << false;
        QTest::newRow("close order is sent like any line")
            << u"/x"_s << Qt::Key_Return << none << QByteArray("/x") << false;
        QTest::newRow("clear command with a word")
            << u"/CLS now"_s << Qt::Key_Return << none << QByteArray("/CLS now") << false;
        // As with the close order, only spaces are ignored around the command, so a tab makes it a
        // line to send.
        QTest::newRow("clear command with a tab")
            << u"/cls\t"_s << Qt::Key_Return << none << QByteArray("/cls\t") << false;
        QTest::newRow("clear command twice")
            << u"/CLS /CLS"_s << Qt::Key_Return << none << QByteArray("/CLS /CLS") << false;
        QTest::newRow("clear command") << u"/CLS"_s << Qt::Key_Return << none << QByteArray() << true;
        QTest::newRow("clear command, lower case")
            << u"/cls"_s << Qt::Key_Return << none << QByteArray() << true;
        QTest::newRow("clear command, mixed case, spaces")
            << u" /Cls  "_s << Qt::Key_Return << none << QByteArray() << true;
        QTest::newRow("clear command, Ctrl+Enter")
            << u"/cls"_s << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier) << QByteArray()
            << true;
    }
    void enterSendsTheLineAsTypedOrClears()
    {
        QFETCH(QString, line);
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QByteArray, wire);
        QFETCH(bool, clears);
        Chat chat;
        QVERIFY(chat.connectToPeer());
        QVERIFY(chat.arrive("kept\r\n"));

        chat.enter(line, key, modifiers);
        QCOMPARE(chat.txtInput.text(), QString()); // no CR left behind either
        QCOMPARE(chat.txtDisplay.textModel().text(), clears ? QString() : u"kept\r\n"_s); // never an echo
        // Has to follow the check of the input box, because the marker is typed into the same box
        // and would overwrite anything left there.
        QCOMPARE(chat.receivedBeforeMarker(wire.size()), wire);
        QCOMPARE(chat.errors.size(), 0);
    }

    void holdingEnterSendsNothingMore()
    {
        Chat chat;
        QVERIFY(chat.connectToPeer());
        chat.enter(u"once"_s);
        for (int repeat = 0; repeat < 5; ++repeat) {
            // The last argument marks the press as an auto-repeat, as a held key produces. The
            // first Enter has emptied the box, so a repeat finds no text to send.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s, true);
            QCoreApplication::sendEvent(&chat.txtInput, &press);
            QCOMPARE(chat.txtInput.text(), QString());
        }
        QCOMPARE(chat.receivedBeforeMarker(4), QByteArray("once"));
        QCOMPARE(chat.errors.size(), 0);
    }

    void syllableStillBeingComposedIsPartOfTheLine()
    {
        Chat chat;
        QVERIFY(chat.connectToPeer());
        chat.txtInput.setText(u"abc"_s);
        // This sets preedit text, which the box displays but text() leaves out until it is
        // committed. Enter must therefore bring it into the line: "abc" and the three bytes of 하,
        // six in all.
        QInputMethodEvent composing(u"하"_s, {});
        QCoreApplication::sendEvent(&chat.txtInput, &composing);
        QTest::keyClick(&chat.txtInput, Qt::Key_Return);
        QCOMPARE(chat.txtInput.text(), QString());
        const QByteArray expected = "abc\xed\x95\x98";
        QCOMPARE(chat.receivedBeforeMarker(expected.size()), expected);
    }

    // Offscreen Qt has no input method, so the test plays Qt's ibus context,
    // which commits the composition as the focus leaves the input line, and
    // ibus, which then sends the same syllable again to whatever has the
    // focus by then.
    void syllableBeingComposedWhenTheWindowGoesOfflineIsKeptOnce_data()
    {
        QTest::addColumn<bool>("closeOrder");
        QTest::newRow("the close order") << true;
        QTest::newRow("연결종료") << false;
    }
    void syllableBeingComposedWhenTheWindowGoesOfflineIsKeptOnce()
    {
        QFETCH(bool, closeOrder);
        Chat chat;
        QVERIFY(chat.connectToPeer());
        const QString host = chat.win.w.txtIP->text();
        QInputMethodEvent composing(u"한"_s, {});
        QCoreApplication::sendEvent(&chat.txtInput, &composing);
        // Installed only now, so that the focus change it reacts to is the one caused by going
        // offline.
        CommitOnLeaving inputContext(chat.txtInput, u"한"_s);
        if (closeOrder)
            QVERIFY(chat.arrive("/X"));
        else
            chat.win.disconnect();
        QVERIFY(chat.win.verifyOffline());
        QInputMethodEvent cleared(QString(), {});
        QInputMethodEvent lateCopy;
        lateCopy.setCommitString(u"한"_s);
        // The receiver is looked up anew for each event, as the focus has moved by now. The empty
        // event ends any composition there, and the second plays the late copy.
        QCoreApplication::sendEvent(QApplication::focusObject(), &cleared);
        QCoreApplication::sendEvent(QApplication::focusObject(), &lateCopy);
        // An unchanged address shows that the late copy did not end up in the host box; the input
        // line must hold the syllable once, from the commit on leaving.
        QCOMPARE(chat.win.w.txtIP->text(), host);
        QCOMPARE(chat.txtInput.text(), u"한"_s);
        QCOMPARE(chat.peer.received(), QByteArray());
    }

    // The peer has closed, and the watchdog has not ticked yet (held back
    // here, so that the gap stays open). The line is not lost: it waits in
    // the box for the next connection.
    void lineSentAfterThePeerClosedIsReportedAndKept()
    {
        Chat chat;
        QVERIFY(chat.connectToPeer());
        // Stopped before the peer closes; a tick after the close would take the window offline
        // before the line could be entered.
        chat.win.w.Timer->stop();
        chat.peer.closeClient();
        QTRY_VERIFY_WITH_TIMEOUT(chat.sock.State() != StreamSocket::SocketState::Connected,
                                 LoopbackPeer::TimeoutMs);
        chat.enter(u"late"_s);
        QCOMPARE(chat.txtInput.text(), u"late"_s);
        // wait() counts only signals emitted after it begins, so this also requires the report to
        // come from the event loop and not from within enter().
        QVERIFY(chat.errors.wait(LoopbackPeer::TimeoutMs));
        QCOMPARE(chat.lastErrorDescription(), u"연결되어 있지 않아 글을 보내지 못했습니다"_s);
        QCOMPARE(chat.peer.received(), QByteArray());
    }

    void closeOrderTypedAndEchoedBackDisconnects()
    {
        Chat chat;
        QVERIFY(chat.connectToPeer());
        chat.enter(u"/x"_s);
        QCOMPARE(chat.peer.received(2), QByteArray("/x"));
        QVERIFY(chat.win.online()); // the client does not act on its own line
        // The peer sends back exactly what it received. The same two bytes that were a plain line
        // on the way out are an order on the way in.
        QVERIFY(chat.arrive(chat.peer.received()));
        QVERIFY(chat.win.verifyOffline());
        QCOMPARE(chat.sock.State(), StreamSocket::SocketState::Closed);
    }
};

// Supplies main() with the QApplication that widgets need. The moc include after it is required
// because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(tst_Chatting)
#include "tst_chatting.moc"
