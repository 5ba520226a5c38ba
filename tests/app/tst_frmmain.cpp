#include "ChatWindow.h"
#include "ClientStart.h"
#ifndef Q_OS_WIN
#include "FullBacklogListener.h"
#endif
#include "LoopbackPeer.h"
#include "OwnTitleBar.h"
#include "SocketErrorReport.h"
#include "StreamSocket.h"
#include "TranscriptView.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Reports in the transcript are this text followed by "- " and the message. It is set during
// static initialisation, before QTEST_MAIN has made the application object, so heading() must work
// without one.
const QString Heading = Window::heading();

} // namespace

class tst_frmMain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // As the program starts: Qt's Korean translation among the rest.
    void initTestCase() { setUpClientApplication(); }

    void opensInOfflineMode()
    {
        Window win;
        const frmMain &w = win.w;
        QCOMPARE(w.windowTitle(), u"Zarp chatting"_s);
        QCOMPARE(w.objectName(), u"frmMain"_s);
        QCOMPARE(w.txtIP->text(), u"127.0.0.1"_s);
        QCOMPARE(w.txtPort->text(), u"8040"_s);
        QCOMPARE(w.btnConn->text(), u"연결"_s);
        QCOMPARE(w.btnDisconn->text(), u"연결종료"_s);
        QCOMPARE(w.btnExit->text(), u"종료"_s);
        QCOMPARE(w.Frame1->title(), QString());
        QCOMPARE(w.txtDisplay->textModel().text(), QString());
        QCOMPARE(w.txtInput->text(), QString());
        QVERIFY(w.btnExit->isEnabled());
        QVERIFY(!w.btnDisconn->isEnabled());
        QVERIFY(win.verifyOffline());
        QCOMPARE(w.Timer->interval(), 50);
        QCOMPARE(w.txtInput->maxLength(), 100);
        for (const QPushButton *button : {w.btnConn, w.btnDisconn, w.btnExit})
            QVERIFY(!button->isDefault());
        QVERIFY(w.txtIP->maxLength() > 1'000'000);
        QVERIFY(w.txtPort->maxLength() > 1'000'000);
        // Not one watchdog tick in Offline mode, over more than two periods.
        QSignalSpy ticks(w.Timer, &QTimer::timeout);
        QTest::qWait(120);
        QCOMPARE(ticks.size(), 0);
    }

    void isAFixedWindowWithOnlyACloseBox()
    {
        // Equal minimum, maximum and current sizes are what keep the window from being resized;
        // the flags further down only decide which buttons the frame offers.
        Window win;
        const frmMain &w = win.w;
        QCOMPARE(w.size(), QSize(645, 435));
        QCOMPARE(w.minimumSize(), QSize(645, 435));
        QCOMPARE(w.maximumSize(), QSize(645, 435));
        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    // Where Qt would draw the frame itself (Wayland), with buttons to
    // minimise and maximise and edges to resize by, the window draws a title
    // bar of its own: a close box alone, the client area as drawn up below it.
    void underItsOwnTitleBarKeepsItsClientAreaAndOnlyACloseBox()
    {
        Window win;
        frmMain &w = win.w;
        const OwnTitleBar *bar = OwnTitleBar::putOn(w);
        // Changing the window flags of a visible widget hides it in Qt, so the window is shown
        // again before its geometry is read.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        constexpr int barHeight = OwnTitleBar::Height;
        QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        // The bar's height is added to the window, not taken from the client area: 435 becomes 435
        // + barHeight, and each direct child moves down by the same amount. The controls inside
        // Frame1 move along with it and need no check of their own.
        QCOMPARE(w.minimumSize(), QSize(645, 435 + barHeight));
        QCOMPARE(w.maximumSize(), QSize(645, 435 + barHeight));
        QCOMPARE(bar->geometry(), QRect(0, 0, 645, barHeight));
        QCOMPARE(w.txtDisplay->geometry(), QRect(8, 8 + barHeight, 505, 397));
        QCOMPARE(w.txtInput->geometry(), QRect(8, 408 + barHeight, 497, 20));
        QCOMPARE(w.Frame1->geometry(), QRect(525, barHeight, 113, 428));

        const QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
        QCOMPARE(buttons.size(), 1);
        // Outside the tab order, which stays the window's own.
        QCOMPARE(buttons.front()->focusPolicy(), Qt::NoFocus);
        // The close box closes the window and runs none of its handlers.
        QApplication::setQuitOnLastWindowClosed(false);
        // With the setting left on, closing the only window would ask the whole test program to
        // quit. The guard puts it back even when a check below returns early.
        const auto restore = qScopeGuard([] { QApplication::setQuitOnLastWindowClosed(true); });
        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        QTRY_VERIFY(!w.isVisible());
        // The counter goes up when the exit button is used, as other tests here show, so zero
        // means that closing took a different path.
        QCOMPARE(win.ends, 0);
    }

    void controlsAreLaidOutAsDrawnUp_data()
    {
        // Each rectangle is relative to the control's parent. txtIP at (8, 16) inside Frame1 at
        // (525, 0) therefore stands at (533, 16) in the window.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("txtDisplay") << u"txtDisplay"_s << u"frmMain"_s << QRect(8, 8, 505, 397);
        QTest::newRow("txtInput") << u"txtInput"_s << u"frmMain"_s << QRect(8, 408, 497, 20);
        QTest::newRow("Frame1") << u"Frame1"_s << u"frmMain"_s << QRect(525, 0, 113, 428);
        QTest::newRow("txtIP") << u"txtIP"_s << u"Frame1"_s << QRect(8, 16, 97, 20);
        QTest::newRow("txtPort") << u"txtPort"_s << u"Frame1"_s << QRect(8, 40, 97, 20);
        QTest::newRow("btnConn") << u"btnConn"_s << u"Frame1"_s << QRect(8, 64, 97, 23);
        QTest::newRow("btnDisconn") << u"btnDisconn"_s << u"Frame1"_s << QRect(8, 88, 97, 23);
        QTest::newRow("btnExit") << u"btnExit"_s << u"Frame1"_s << QRect(8, 112, 97, 23);
    }
    void controlsAreLaidOutAsDrawnUp()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        Window win;
        // The search goes by object name and through all levels, so it finds the controls in
        // Frame1 too. Renaming a control's objectName breaks this test and the focus checks, even
        // if the member keeps its name.
        const auto *control = win.w.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        QCOMPARE(control->geometry(), geometry);
        // A widget counts as visible only if its parents are shown as well, so this also covers
        // Frame1 and the window.
        QVERIFY(control->isVisible());
    }

    // What a screen reader says for each control, and what it can do with it.
    void everyControlHasAKoreanAccessibleName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::newRow("txtDisplay") << u"txtDisplay"_s << u"대화 내용"_s << QAccessible::EditableText;
        QTest::newRow("txtInput") << u"txtInput"_s << u"보낼 글"_s << QAccessible::EditableText;
        // The frame's title is empty, so its accessible name cannot come from there and has to be
        // set separately.
        QTest::newRow("Frame1") << u"Frame1"_s << u"서버 연결"_s << QAccessible::Grouping;
        QTest::newRow("txtIP") << u"txtIP"_s << u"서버 주소"_s << QAccessible::EditableText;
        QTest::newRow("txtPort") << u"txtPort"_s << u"서버 포트"_s << QAccessible::EditableText;
        QTest::newRow("btnConn") << u"btnConn"_s << u"연결"_s << QAccessible::Button;
        QTest::newRow("btnDisconn") << u"btnDisconn"_s << u"연결종료"_s << QAccessible::Button;
        QTest::newRow("btnExit") << u"btnExit"_s << u"종료"_s << QAccessible::Button;
    }
    void everyControlHasAKoreanAccessibleName()
    {
        QFETCH(QString, name);
        QFETCH(QString, accessibleName);
        QFETCH(QAccessible::Role, role);
        Window win;
        auto *control = win.w.findChild<QWidget *>(name);
        QVERIFY(control);
        // Qt keeps and frees this interface, so it must not be deleted here.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), accessibleName);
        QVERIFY(!iface->text(QAccessible::Description).isEmpty());
        QCOMPARE(iface->role(), role);
    }

    // The transcript reads as text, and its state follows the mode like any widget's.
    void screenReaderReadsTheTranscript()
    {
        LoopbackPeer peer;
        Window win;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(win.w.txtDisplay);
        QVERIFY(iface->state().disabled);
        QVERIFY(win.connectOnline(peer));
        QVERIFY(peer.send(QByteArrayLiteral("Welcome\r\n\xec\x95\x88\xeb\x85\x95\r\n")));
        QTRY_COMPARE(win.w.txtDisplay->textModel().text(), u"Welcome\r\n안녕\r\n"_s);
        QVERIFY(!iface->state().disabled);
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), u"Welcome\r\n안녕\r\n"_s);
        QCOMPARE(text->cursorPosition(), text->characterCount());
    }

    void transcriptUsesAFixedPitchKoreanFont()
    {
        Window win;
        // The first checks look at the font that was asked for, which says nothing about what is
        // installed.
        const QFont font = win.w.txtDisplay->font();
        QCOMPARE(font.families().value(0), u"굴림체"_s);
        QCOMPARE(font.pointSize(), 9);
        QCOMPARE(font.weight(), QFont::Normal);
        QVERIFY(!font.bold() && !font.italic() && !font.underline() && !font.strikeOut());
        // QFontInfo gives the font that was really matched. One of the two families must be
        // present on the machine running the test, or the transcript would fall back to something
        // else.
        const QFontInfo used(font);
        QVERIFY2(used.family() == u"굴림체"_s || used.family() == u"NanumGothicCoding"_s,
                 qPrintable(used.family()));
        QVERIFY(QFontMetrics(font).inFont(u'한'));
    }

    void tabCyclesThroughTheControlsOfEachMode_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QStringList>("visited");
        QTest::newRow("offline, Tab")
            << false << false << QStringList{u"txtPort"_s, u"btnConn"_s, u"btnExit"_s, u"txtIP"_s};
        QTest::newRow("offline, Shift+Tab")
            << false << true << QStringList{u"btnExit"_s, u"btnConn"_s, u"txtPort"_s, u"txtIP"_s};
        // From btnExit the transcript box takes the focus and hands it on.
        QTest::newRow("online, Tab") << true << false
                                     << QStringList{u"btnDisconn"_s, u"btnExit"_s, u"txtInput"_s};
        // Backwards, the transcript box comes first and hands the focus straight back.
        QTest::newRow("online, Shift+Tab") << true << true << QStringList{u"txtInput"_s, u"txtInput"_s};
    }
    void tabCyclesThroughTheControlsOfEachMode()
    {
        QFETCH(bool, online);
        QFETCH(bool, backwards);
        QFETCH(QStringList, visited);
        LoopbackPeer peer;
        Window win;
        if (online)
            QVERIFY(win.connectOnline(peer));
        QCOMPARE(win.focusName(), online ? u"txtInput"_s : u"txtIP"_s);
        QStringList actual;
        for (qsizetype i = 0; i < visited.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            actual << win.focusName();
        }
        QCOMPARE(actual, visited);
    }

    void connectGoesOnlineWithAnEmptyTranscript()
    {
        LoopbackPeer peer;
        Window win;
        QString old = u"old report"_s;
        win.w.AppendToDisplay(old);
        win.connectTo(peer.port());
        // Pending: nothing changes until the socket reports the connection.
        QVERIFY(!win.online());
        QVERIFY(win.w.btnConn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(peer.client());
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString());
        QVERIFY(win.w.txtDisplay->isEnabled());
        QVERIFY(win.w.txtInput->isEnabled());
        QVERIFY(!win.w.txtIP->isEnabled() && !win.w.txtPort->isEnabled());
        QVERIFY(!win.w.btnConn->isEnabled());
        QVERIFY(win.w.Timer->isActive());
        QCOMPARE(win.focusName(), u"txtInput"_s);
    }

    // Connect, a greeting, a line each way, the clear command, the close order.
    void aWholeChatFromConnectToCloseOrder()
    {
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString());

        QVERIFY(peer.send("Welcome\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), u"Welcome\r\n"_s,
                                  LoopbackPeer::TimeoutMs);
        QCOMPARE(peer.received(), QByteArray()); // the client has said nothing yet

        QTest::keyClicks(win.w.txtInput, u"hello"_s);
        QTest::keyClick(win.w.txtInput, Qt::Key_Return);
        QCOMPARE(win.w.txtInput->text(), QString());
        QCOMPARE(peer.received(5), QByteArray("hello"));
        QCOMPARE(win.w.txtDisplay->textModel().text(), u"Welcome\r\n"_s);

        QVERIFY(peer.send("hello"));
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), u"Welcome\r\nhello"_s,
                                  LoopbackPeer::TimeoutMs);

        QTest::keyClicks(win.w.txtInput, u" /cls "_s);
        QTest::keyClick(win.w.txtInput, Qt::Key_Return);
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString());
        QCOMPARE(win.w.txtInput->text(), QString());

        QSignalSpy serverSawClose(peer.client(), &QTcpSocket::disconnected);
        QVERIFY(peer.send("/X"));
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        QCOMPARE(win.w.txtDisplay->textModel().text(), QString());
        QCOMPARE(win.w.Sock->State(), StreamSocket::SocketState::Closed);
        QTRY_COMPARE_WITH_TIMEOUT(serverSawClose.size(), 1, LoopbackPeer::TimeoutMs);
        QCOMPARE(peer.received(), QByteArray("hello")); // and nothing for the clear command
    }

    // The server has closed, and the watchdog has not ticked yet (held back
    // here, so that the gap stays open): the line is not lost silently.
    void lineSentAfterTheServerClosedIsReported()
    {
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        win.w.Timer->stop();
        peer.closeClient();
        // What the watchdog would look at on its next tick.
        QTRY_VERIFY_WITH_TIMEOUT(win.w.Sock->State() != StreamSocket::SocketState::Connected,
                                 LoopbackPeer::TimeoutMs);
        QVERIFY(win.online());
        QTest::keyClicks(win.w.txtInput, u"late"_s);
        QTest::keyClick(win.w.txtInput, Qt::Key_Return);
        const QString report = Heading + u"- 연결되어 있지 않아 글을 보내지 못했습니다"_s;
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), report, LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        // Nor lost at all: it waits in the box, and goes out after the next connect.
        QCOMPARE(win.w.txtInput->text(), u"late"_s);
        QVERIFY(win.connectOnline(peer));
        QTest::keyClick(win.w.txtInput, Qt::Key_Return);
        QCOMPARE(peer.received(4), QByteArray("late"));
        QCOMPARE(win.w.txtInput->text(), QString());
    }

    void refusedConnectionLeavesTheReportInTheTranscript()
    {
        Window win;
        const quint16 closed = LoopbackPeer::closedPort();
        win.connectTo(closed);
        const QString report = Heading + u"- 연결이 거부됨"_s;
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), report, LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        QCOMPARE(win.w.txtDisplay->caretPosition(), report.size());
        // A second failure adds its report right behind the first.
        win.connectTo(closed);
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), QString(report + report),
                                  LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
    }

    void serverCloseIsNoticedSilently_data()
    {
        QTest::addColumn<QByteArray>("lastWords");
        QTest::addColumn<bool>("closeAtOnce");
        QTest::newRow("close after the text was shown") << QByteArray("see you") << false;
        QTest::newRow("text and close at once") << QByteArray("last words\n") << true;
        QTest::newRow("close without text") << QByteArray() << false;
        // The server's last character is cut off: shown broken, not dropped.
        QTest::newRow("text ending inside a character, close at once")
            << QByteArray("cut off \xea\xb0") << true;
    }
    void serverCloseIsNoticedSilently()
    {
        QFETCH(QByteArray, lastWords);
        QFETCH(bool, closeAtOnce);
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        QString shown = QString::fromUtf8(lastWords);
        if (!lastWords.isEmpty()) {
            QVERIFY(peer.send(lastWords));
            shown.replace(u"\n"_s, u"\r\n"_s);
            if (!closeAtOnce)
                QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), shown, LoopbackPeer::TimeoutMs);
        }
        peer.closeClient();
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        QCOMPARE(win.w.txtDisplay->textModel().text(), shown); // no message of the client's own
        QCOMPARE(win.w.Sock->State(), StreamSocket::SocketState::Closed);
    }

    // A drag held above the transcript scrolls it and selects. Offline, the
    // box is disabled and never gets the button's release: the drag ends
    // there, and nothing scrolls or selects until the next one. After the
    // next connect nothing is selected and the box follows the end.
    void aDragHeldOutsideEndsWhenTheWindowGoesOffline_data()
    {
        QTest::addColumn<bool>("closeOrder");
        QTest::newRow("close order") << true;
        QTest::newRow("server close") << false;
    }
    void aDragHeldOutsideEndsWhenTheWindowGoesOffline()
    {
        QFETCH(bool, closeOrder);
        LoopbackPeer peer;
        Window win;
        TranscriptView &txtDisplay = *win.w.txtDisplay;
        const QScrollBar &bar = *txtDisplay.verticalScrollBar();
        QWidget &viewport = *txtDisplay.viewport();
        QVERIFY(win.connectOnline(peer));
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "line " + QByteArray::number(i) + "\n";
        QVERIFY(peer.send(lines));
        QTRY_VERIFY_WITH_TIMEOUT(txtDisplay.textModel().text().endsWith(u"line 299\r\n"_s),
                                 LoopbackPeer::TimeoutMs);
        QTRY_VERIFY(bar.maximum() > 100 && bar.value() == bar.maximum());

        const QPoint inside(40, viewport.height() / 2);
        QTest::mousePress(&viewport, Qt::LeftButton, {}, inside);
        QTest::mouseMove(&viewport, QPoint(40, -20));
        QTRY_VERIFY(bar.value() < bar.maximum() - 2);
        QVERIFY(txtDisplay.textModel().hasSelection());

        if (closeOrder)
            QVERIFY(peer.send("/X"));
        else
            peer.closeClient();
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        const int scrolledTo = bar.value();
        const auto selected =
            std::pair(txtDisplay.textModel().selectionStart(), txtDisplay.textModel().selectionEnd());
        QTest::qWait(300); // six times the auto-scroll's period
        QCOMPARE(bar.value(), scrolledTo);
        QCOMPARE(std::pair(txtDisplay.textModel().selectionStart(), txtDisplay.textModel().selectionEnd()),
                 selected);

        QVERIFY(win.connectOnline(peer));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(peer.send(lines));
            QTRY_VERIFY_WITH_TIMEOUT(txtDisplay.textModel().length() == (i + 1) * (lines.size() + 300),
                                     LoopbackPeer::TimeoutMs);
        }
        QTest::qWait(300);
        QVERIFY(!txtDisplay.textModel().hasSelection());
        QTRY_VERIFY(bar.maximum() > 100);
        QCOMPARE(bar.value(), bar.maximum());
        QTest::mouseRelease(&viewport, Qt::LeftButton, {}, inside); // Qt Test's own button state
    }

    void connectWhilePendingStartsAfresh_data()
    {
        QTest::addColumn<bool>("firstHangs");
        QTest::newRow("first peer answers") << false;
        QTest::newRow("first peer accepts nothing") << true;
    }
    void connectWhilePendingStartsAfresh()
    {
        QFETCH(bool, firstHangs);
        LoopbackPeer first;
#ifdef Q_OS_WIN
        // Windows answers an attempt beyond a full backlog with a reset, so
        // no listener here leaves it unanswered.
        if (firstHangs)
            QSKIP("no unanswering listener on Windows");
        const quint16 firstPort = first.port();
#else
        std::optional<FullBacklogListener> silent;
        if (firstHangs) {
            silent.emplace();
            QVERIFY(silent->isFull());
        }
        const quint16 firstPort = firstHangs ? silent->port() : first.port();
#endif
        LoopbackPeer second;
        Window win;
        win.connectTo(firstPort);
        if (firstHangs) {
            // No answer, neither Connect nor Error: the attempt is still pending.
            QTest::qWait(100);
            QCOMPARE(win.w.Sock->State(), StreamSocket::SocketState::Connecting);
        }
        win.connectTo(second.port());
        QTRY_VERIFY_WITH_TIMEOUT(win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(second.client());
        // The new connection carries the chat; the abandoned attempt says nothing.
        QVERIFY(second.send("still here"));
        QTRY_COMPARE_WITH_TIMEOUT(win.w.txtDisplay->textModel().text(), u"still here"_s,
                                  LoopbackPeer::TimeoutMs);
        // No late Error or close from the abandoned attempt reaches the window.
        QTest::qWait(100);
        QVERIFY(win.online());
        QCOMPARE(win.w.txtDisplay->textModel().text(), u"still here"_s);
    }

    void enterInTheEndpointFieldsStartsNothing()
    {
        LoopbackPeer peer;
        Window win;
        // The port of a listening peer is filled in so that a connection started by mistake would
        // succeed and be counted.
        win.w.txtPort->setText(QString::number(peer.port()));
        QTest::keyClick(win.w.txtIP, Qt::Key_Return);
        win.w.txtPort->setFocus();
        // Key_Return and Key_Enter are different keys in Qt, the main one and the one on the
        // number pad, and each is tried in one of the fields.
        QTest::keyClick(win.w.txtPort, Qt::Key_Enter);
        // No connection reaches the peer, not even a late one.
        QTest::qWait(100);
        QCOMPARE(peer.acceptedCount(), 0);
        QCOMPARE(win.w.Sock->State(), StreamSocket::SocketState::Closed);
        QVERIFY(!win.online());
    }

    void keyboardPressesOnlyTheFocusedButton()
    {
        LoopbackPeer peer;
        Window win;
        win.w.txtPort->setText(QString::number(peer.port()));
        win.w.btnConn->setFocus();
        QTest::keyClick(win.w.btnConn, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(win.online(), LoopbackPeer::TimeoutMs);
        // Going online has moved the focus to the input line, so the exit button must be given it
        // before Space can press it.
        win.w.btnExit->setFocus();
        QTest::keyClick(win.w.btnExit, Qt::Key_Space);
        QCOMPARE(win.ends, 1);
    }

    void clickIntoTheTranscriptLeavesTheFocusInTheInputLine()
    {
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        // Mouse events of a scroll area go to its viewport, so that is where the click has to be
        // sent. Giving the box the focus directly, as below, must end in the input line as well.
        QTest::mouseClick(win.w.txtDisplay->viewport(), Qt::LeftButton);
        QCOMPARE(win.focusName(), u"txtInput"_s);
        win.w.txtDisplay->setFocus();
        QCOMPARE(win.focusName(), u"txtInput"_s);
    }

    void inputLineTakesAtMostAHundredCharacters()
    {
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        for (int i = 0; i < 101; ++i) // typed, as an input method hands over a syllable
            QTest::sendKeyEvent(QTest::Click, win.w.txtInput, Qt::Key_unknown, u"가"_s, Qt::NoModifier);
        QCOMPARE(win.w.txtInput->text(), QString(100, u'가'));
        win.w.txtInput->clear();
        QApplication::clipboard()->setText(QString(150, u'x'));
        QTest::keyClick(win.w.txtInput, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(win.w.txtInput->text(), QString(100, u'x'));

        // Pasted far past the limit: what goes out is exactly what the box kept.
        win.w.txtInput->clear();
        QString pasted;
        for (int i = 0; pasted.size() < 100'000; ++i)
            pasted += u"줄 %1, "_s.arg(i);
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(win.w.txtInput, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(win.w.txtInput->text(), pasted.first(100));
        QTest::keyClick(win.w.txtInput, Qt::Key_Return);
        const QByteArray sent = pasted.first(100).toUtf8();
        QCOMPARE(peer.received(sent.size()), sent);
    }

    // The cap counts UTF-16 units: a character beyond U+FFFF that does not
    // fit whole is not taken at all, however it comes, and nothing but
    // whole characters goes out.
    void inputLineNeverHoldsHalfACharacter_data()
    {
        QTest::addColumn<int>("before"); // how many units are in the box already
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("kept");
        const QString smile = u"\U0001F600"_s;
        QString smiles;
        for (int i = 0; i < 60; ++i)
            smiles += smile;
        QTest::newRow("typed, one place left") << 99 << u"typed"_s << smile << QString();
        QTest::newRow("typed, two places left") << 98 << u"typed"_s << smile << smile;
        QTest::newRow("pasted, one place left") << 99 << u"pasted"_s << smile << QString();
        QTest::newRow("pasted far past the cap") << 1 << u"pasted"_s << smiles << smiles.first(98);
        QTest::newRow("committed by an input method, cut") << 98 << u"composed"_s << (u"b"_s + smile) << u"b"_s;
    }
    void inputLineNeverHoldsHalfACharacter()
    {
        QFETCH(int, before);
        QFETCH(QString, how);
        QFETCH(QString, added);
        QFETCH(QString, kept);
        LoopbackPeer peer;
        Window win;
        QVERIFY(win.connectOnline(peer));
        win.w.txtInput->setText(QString(before, u'a'));
        if (how == u"typed") {
            QTest::sendKeyEvent(QTest::Click, win.w.txtInput, Qt::Key_unknown, added, Qt::NoModifier);
        } else if (how == u"pasted") {
            QApplication::clipboard()->setText(added);
            QTest::keyClick(win.w.txtInput, Qt::Key_V, Qt::ControlModifier);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(added);
            QCoreApplication::sendEvent(win.w.txtInput, &commit);
        }
        const QString line = QString(before, u'a') + kept;
        QCOMPARE(win.w.txtInput->text(), line);
        QTest::keyClick(win.w.txtInput, Qt::Key_Return);
        const QByteArray sent = line.toUtf8();
        QCOMPARE(peer.received(sent.size()), sent);
    }

    void closingTheWindowSendsNothingAndRunsNoHandler()
    {
        LoopbackPeer peer;
        auto win = std::make_unique<Window>();
        QVERIFY(win->connectOnline(peer));
        QTcpSocket *server = peer.client();
        QSignalSpy serverSawClose(server, &QTcpSocket::disconnected);
        win->w.close();
        QCOMPARE(win->ends, 0);
        win.reset(); // the program ends with its window
        QVERIFY(serverSawClose.wait(LoopbackPeer::TimeoutMs));
        QCOMPARE(peer.received(), QByteArray());
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // What Qt says at start where the session has no runtime directory of
    // the user's own (a root shell, su, a bare ssh session) stays off the
    // terminal; every other message still gets through.
    void startUpDropsOnlyTheRuntimeDirectoryNotices_data()
    {
        QTest::addColumn<QtMsgType>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("runtime directory not set")
            << QtWarningMsg << u"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'"_s
            << true;
        QTest::newRow("runtime directory of someone else")
            << QtWarningMsg
            << u"QStandardPaths: runtime directory '/run/user/1000' is not owned by UID 0, but a directory "
               "permissions 0700 owned by UID 1000 GID 1000"_s
            << true;
        QTest::newRow("another standard paths warning")
            << QtWarningMsg << u"QStandardPaths: wrong permissions on some other directory"_s << false;
        QTest::newRow("the same words, not from QStandardPaths")
            << QtWarningMsg << u"XDG_RUNTIME_DIR not set"_s << false;
        QTest::newRow("the same text as a critical message")
            << QtCriticalMsg << u"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/x'"_s << false;
    }
    void startUpDropsOnlyTheRuntimeDirectoryNotices()
    {
        QFETCH(QtMsgType, type);
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        // Qt Test's own handler sees what the filter passes on.
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(testHandler);
        dropRuntimeDirectoryNotices();
        if (dropped)
            QTest::failOnWarning(QRegularExpression(QRegularExpression::escape(message)));
        else
            QTest::ignoreMessage(type, qPrintable(message));
        if (type == QtCriticalMsg)
            qCritical("%s", qPrintable(message));
        else
            qWarning("%s", qPrintable(message));
        qInstallMessageHandler(testHandler);
    }
#else
    // Qt 6.8 says nothing at start of a runtime directory that is not set
    // or not the user's own, so the program keeps nothing off the terminal.
    // This test program, started again with only its list of tests to print,
    // makes its QApplication as the program does.
    void startUpSaysNothingOfTheRuntimeDirectory_data()
    {
        QTest::addColumn<std::optional<QString>>("runtimeDirectory");
        QTest::newRow("not set") << std::optional<QString>();
        // The root folder: someone else's, or root's own with other
        // permissions than 0700; Qt 6.4 warned of either.
        QTest::newRow("not the user's own") << std::optional<QString>(QDir::rootPath());
    }
    void startUpSaysNothingOfTheRuntimeDirectory()
    {
        QFETCH(std::optional<QString>, runtimeDirectory);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"XDG_RUNTIME_DIR"_s);
        if (runtimeDirectory)
            environment.insert(u"XDG_RUNTIME_DIR"_s, *runtimeDirectory);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess again;
        again.setProcessEnvironment(environment);
        again.start(QCoreApplication::applicationFilePath(), {u"-functions"_s});
        QVERIFY(again.waitForFinished());
        QCOMPARE(again.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(again.readAllStandardError());
        QVERIFY2(!said.contains(u"QStandardPaths"_s), qPrintable(said));
    }
#endif
};

// Creates the application object and runs the slots. The include after it is needed because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
