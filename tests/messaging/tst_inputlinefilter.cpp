#include "InputLineFilter.h"
#include "InputLineKeys.h"
#include "OutgoingLines.h"
#include "TranscriptView.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The input line with its filter, the transcript below it and the host
// field beside them. The key-down handler notes each key code it gets.
struct InputLine
{
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    TranscriptView *view = new TranscriptView(&window);
    QLineEdit *host = new QLineEdit(u"127.0.0.1"_s, &window);
    QList<int> keysDown;

    InputLine()
    {
        new InputLineFilter(*edit, *view, {host},
                            {.keyDown = [this](int keyCode) { keysDown.append(keyCode); },
                             .keyPress = &OutgoingLines::txtInput_KeyPress});
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(view);
        layout->addWidget(host);
        view->setFont(QFont(u"DejaVu Sans Mono"_s, 10));
        view->setText(u"a line from the server\r\n"_s);
        window.resize(320, 200);
        window.show();
    }

    [[nodiscard]] bool focusInTheLine()
    {
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        edit->setFocus();
        return QTest::qWaitFor([this] { return edit->hasFocus(); });
    }
    void sendInputMethod(const QString &preedit, const QString &commit)
    {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QCoreApplication::sendEvent(edit, &event);
    }
};

} // namespace

class tst_InputLineFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyKeyInTheInputLine_data()
    {
        QTest::addColumn<QString>("inputSelection");
        QTest::addColumn<QString>("transcriptSelection");
        QTest::addColumn<QString>("copied");
        QTest::newRow("only the transcript has a selection") << QString() << u"line"_s << u"line"_s;
        QTest::newRow("the input line's selection comes first") << u"typed"_s << u"line"_s << u"typed"_s;
        QTest::newRow("no selection: the clipboard is left alone") << QString() << QString() << u"before"_s;
    }
    void copyKeyInTheInputLine()
    {
        QFETCH(QString, inputSelection);
        QFETCH(QString, transcriptSelection);
        QFETCH(QString, copied);
        InputLine f;
        f.edit->setText(u"typed text"_s);
        QVERIFY(f.focusInTheLine());
        if (!inputSelection.isEmpty())
            f.edit->setSelection(0, 5);
        if (!transcriptSelection.isEmpty())
            f.view->setSelection(2, 6);
        QGuiApplication::clipboard()->setText(u"before"_s);

        QTest::keyClick(f.edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QVERIFY(f.edit->hasFocus());
        QCOMPARE(f.edit->text(), u"typed text"_s);
    }

    // A key that a part takes, so that the box never sees it, has still been
    // seen by every part before that one. Enter, taken by the line's
    // handlers, counts for the composition guard as typed: the input
    // method's copy that comes after it is the user's and lands. The copy
    // key, taken to copy the transcript, reaches the key-down handler.
    void keysTakenOnTheWayAreSeenByAllBefore_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QList<int>>("keysDown");
        QTest::addColumn<QString>("copied");
        QTest::newRow("Enter") << Qt::Key_Return << Qt::KeyboardModifiers() << QList<int>{KeyCode::Enter}
                               << u"before"_s;
        QTest::newRow("the copy key, copying the transcript")
            << Qt::Key_C << Qt::KeyboardModifiers(Qt::ControlModifier)
            << QList<int>{Qt::Key_Control, Qt::Key_C} << u"line"_s;
    }
    void keysTakenOnTheWayAreSeenByAllBefore()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QList<int>, keysDown);
        QFETCH(QString, copied);
        InputLine f;
        QVERIFY(f.focusInTheLine());
        f.view->setSelection(2, 6);
        QGuiApplication::clipboard()->setText(u"before"_s);
        // 한 being composed, committed by Qt as the focus leaves, and the
        // focus back before the input method's copy of it comes.
        f.sendInputMethod(u"한"_s, QString());
        f.sendInputMethod(QString(), u"한"_s);
        f.host->setFocus();
        f.edit->setFocus();
        QTRY_VERIFY(f.edit->hasFocus());

        QTest::keyClick(f.edit, key, modifiers);
        QCOMPARE(f.keysDown, keysDown);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        f.sendInputMethod(QString(), QString());
        f.sendInputMethod(QString(), u"한"_s);
        QCOMPARE(f.edit->text(), u"한한"_s);
    }
};

QTEST_MAIN(tst_InputLineFilter)
#include "tst_inputlinefilter.moc"
