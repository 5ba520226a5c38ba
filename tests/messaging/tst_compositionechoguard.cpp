#include "CompositionEchoGuard.h"
#include "FocusInto.h"
#include "InputLineFilter.h"
#include "TranscriptView.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An input line and the endpoint fields after it in the tab order, as in
// the chat window online, the guard in the input line's filter. The test
// plays both Qt's ibus input context and ibus: the commit Qt makes as the
// focus leaves, and ibus's late copy of it.
struct Fields
{
    QWidget window;
    QLineEdit *box = new QLineEdit(&window);
    QLineEdit *host = new QLineEdit(u"127.0.0.1"_s, &window);
    QLineEdit *port = new QLineEdit(u"8040"_s, &window);
    QPushButton *button = new QPushButton(u"연결종료"_s, &window);
    TranscriptView *transcript = new TranscriptView(&window);

    explicit Fields(std::chrono::milliseconds window_ = CompositionEchoGuard::DefaultWindow)
    {
        new InputLineFilter(*box, *transcript, {host, port},
                            {.keyDown = [](int) {}, .keyPress = [](int &) {}}, window_);
        QWidget::setTabOrder(box, host);
        QWidget::setTabOrder(host, port);
        QWidget::setTabOrder(port, button);
        host->setEnabled(false);
        port->setEnabled(false);
        window.show();
        if (!focusInto(window, *box))
            qWarning("the input line did not get the focus");
    }

    static void compose(QObject *field, const QString &text)
    {
        QInputMethodEvent event(text, {});
        QCoreApplication::sendEvent(field, &event);
    }
    static void commit(QObject *field, const QString &text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(field, &event);
    }
    // 한 being composed in the box, and Qt committing it as the focus leaves.
    void composeAndCommit()
    {
        compose(box, u"한"_s);
        commit(box, u"한"_s);
    }
    // As Offline mode does it: the box disabled, the focus to the host field.
    void goOffline()
    {
        box->setEnabled(false);
        host->setEnabled(true);
        port->setEnabled(true);
        host->setFocus();
    }
    // ibus's copy goes to whatever has the focus when it comes; it clears
    // the composition it shows first.
    static void lateCopy(const QString &text = u"한"_s)
    {
        QObject *focus = QApplication::focusObject();
        compose(focus, QString());
        commit(focus, text);
    }
};

} // namespace

class tst_CompositionEchoGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lateCopyIsDroppedWhereverItLands_data()
    {
        QTest::addColumn<QString>("landsIn");
        QTest::newRow("the host field, the box disabled") << u"host"_s;
        QTest::newRow("the box again, the focus back") << u"box"_s;
        QTest::newRow("the host field, by way of a button") << u"button"_s;
    }
    void lateCopyIsDroppedWhereverItLands()
    {
        QFETCH(QString, landsIn);
        Fields f;
        f.composeAndCommit();
        if (landsIn == u"host") {
            f.goOffline();
        } else if (landsIn == u"box") {
            f.button->setFocus();
            f.box->setFocus();
        } else {
            f.button->setFocus(); // a mouse press on it, before its click
            f.goOffline();
        }
        Fields::lateCopy();
        QCOMPARE(f.box->text(), u"한"_s);
        QCOMPARE(f.host->text(), u"127.0.0.1"_s);
        QCOMPARE(f.port->text(), u"8040"_s);
    }

    // What is not that one copy, right after the focus left, is the user's.
    void everyOtherCommitLands_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("host");
        QTest::newRow("a different text") << u"different"_s << u"127.0.0.1하"_s;
        QTest::newRow("composed in the host field") << u"typed"_s << u"127.0.0.1한"_s;
        QTest::newRow("a key in the host field first") << u"key"_s << u"127.0.0.1x한"_s;
        QTest::newRow("a second copy") << u"second"_s << u"127.0.0.1한"_s;
        QTest::newRow("after the time for the copy") << u"late"_s << u"127.0.0.1한"_s;
        QTest::newRow("committed before the focus left") << u"before"_s << u"127.0.0.1한"_s;
    }
    void everyOtherCommitLands()
    {
        QFETCH(QString, what);
        QFETCH(QString, host);
        std::unique_ptr<Fields> f =
            std::make_unique<Fields>(what == u"late" ? 0ms : CompositionEchoGuard::DefaultWindow);
        if (what == u"before") {
            // The input method committed it itself, and the key went on to the box.
            Fields::compose(f->box, u"한"_s);
            Fields::commit(f->box, u"한"_s);
            QTest::keyClick(f->box, Qt::Key_Space);
        } else {
            f->composeAndCommit();
        }
        f->goOffline();
        if (what == u"different") {
            Fields::lateCopy(u"하"_s);
        } else if (what == u"typed") {
            Fields::compose(f->host, u"하"_s);
            Fields::compose(f->host, u"한"_s);
            Fields::commit(f->host, u"한"_s);
        } else if (what == u"key") {
            QTest::keyClick(f->host, Qt::Key_X);
            Fields::lateCopy();
        } else if (what == u"second") {
            Fields::lateCopy();
            Fields::lateCopy();
        } else {
            Fields::lateCopy();
        }
        QCOMPARE(f->host->text(), host);
        QCOMPARE(f->box->text(), what == u"before" ? u"한 "_s : u"한"_s);
    }
};

QTEST_MAIN(tst_CompositionEchoGuard)
#include "tst_compositionechoguard.moc"
