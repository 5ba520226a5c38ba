#include "FocusInto.h"
#include "InputLineFilter.h"
#include "InputLineKeys.h"
#include "OutgoingLines.h"
#include "TranscriptAppend.h"
#include "TranscriptView.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QList>
#include <QScrollBar>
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

    [[nodiscard]] bool focusInTheLine() { return focusInto(window, *edit); }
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

    // The scroll keys move the transcript by its scroll bar, and nothing of
    // the input line: its text, caret and selection stay, and no key reaches
    // the line as Enter. Keys the input line has a use for stay its own.
    void scrollKeysMoveOnlyTheTranscript_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("fromTheEnd");
        QTest::addColumn<QString>("landsAt"); // "top", "end", "a page up", "a page down", "" (untouched)
        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers shift(Qt::ShiftModifier);
        const Qt::KeyboardModifiers ctrlShift(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Shift+PageUp") << Qt::Key_PageUp << shift << true << u"a page up"_s;
        QTest::newRow("PageUp") << Qt::Key_PageUp << none << true << u"a page up"_s;
        QTest::newRow("PageUp on the keypad")
            << Qt::Key_PageUp << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << u"a page up"_s;
        QTest::newRow("Shift+PageDown") << Qt::Key_PageDown << shift << false << u"a page down"_s;
        QTest::newRow("PageDown") << Qt::Key_PageDown << none << false << u"a page down"_s;
        QTest::newRow("Ctrl+Shift+Home") << Qt::Key_Home << ctrlShift << true << u"top"_s;
        QTest::newRow("Ctrl+Shift+End") << Qt::Key_End << ctrlShift << false << u"end"_s;
        QTest::newRow("Ctrl+PageUp is not a scroll key")
            << Qt::Key_PageUp << Qt::KeyboardModifiers(Qt::ControlModifier) << true << QString();
    }
    void scrollKeysMoveOnlyTheTranscript()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, fromTheEnd);
        QFETCH(QString, landsAt);
        InputLine f;
        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += u"line %1\r\n"_s.arg(i);
        f.view->setText(lines);
        QScrollBar *bar = f.view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 2 * bar->pageStep());
        f.view->setCaretPosition(fromTheEnd ? f.view->textModel().length() : 0);
        const int start = fromTheEnd ? bar->maximum() : 0;
        QTRY_COMPARE(bar->value(), start);
        f.edit->setText(u"typed text"_s);
        QVERIFY(f.focusInTheLine());
        f.edit->setSelection(2, 3);

        QTest::keyClick(f.edit, key, modifiers);
        const int expected = landsAt == u"top"_s           ? 0
                             : landsAt == u"end"_s         ? bar->maximum()
                             : landsAt == u"a page up"_s   ? start - bar->pageStep()
                             : landsAt == u"a page down"_s ? start + bar->pageStep()
                                                           : start;
        QCOMPARE(bar->value(), expected);
        QVERIFY(!f.keysDown.contains(KeyCode::Enter));
        QVERIFY(f.edit->hasFocus());
        QCOMPARE(f.edit->text(), u"typed text"_s);
        if (!landsAt.isEmpty()) {
            QCOMPARE(f.edit->selectedText(), u"ped"_s);
            QCOMPARE(f.edit->cursorPosition(), 5);
        }
    }

    // Scrolled back by key, the transcript shows the end again when the
    // next text arrives, as after a scroll by the wheel.
    void theNextArrivalBringsTheEndBack()
    {
        InputLine f;
        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += u"line %1\r\n"_s.arg(i);
        f.view->setText(QString());
        QString text = lines;
        AppendToDisplay(*f.view, text);
        QScrollBar *bar = f.view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(f.focusInTheLine());
        QTest::keyClick(f.edit, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(bar->value(), 0);
        QTest::qWait(50); // a queued scroll to the end, had the view kept one, would come now
        QCOMPARE(bar->value(), 0);

        QString next = u"one more\r\n"_s;
        AppendToDisplay(*f.view, next);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }
};

QTEST_MAIN(tst_InputLineFilter)
#include "tst_inputlinefilter.moc"
