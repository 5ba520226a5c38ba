/*
 * Reads a TranscriptView as a screen reader would: through its QAccessible interface, and through
 * the events that tell of changed text and a moved caret. The factory is installed once, before
 * the first interface is asked for. Tests of events pass recordAnnouncement to announceChanges,
 * then change the view and look at what was recorded. The records lie in one static list shared by
 * the tests, so init() empties it before each test function or data row. Positions and lengths are
 * in UTF-16 code units, with CR and LF counted as one each.
 */
#include "TranscriptAccessible.h"
#include "TranscriptView.h"

#include <QAccessible>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What a screen reader would be told: a copy of each event Qt dispatches.
struct Announcement
{
    QAccessible::Event type = QAccessible::InvalidEvent;
    // Becomes null when the object is destroyed, so a record cannot match a later view that
    // happens to get the same address.
    QPointer<QObject> object;
    int position = -1;
    QString inserted;
    QString removed;
};

std::vector<Announcement> &announcements()
{
    static std::vector<Announcement> list;
    return list;
}

// Qt dispatches events only while a screen reader listens, which the
// offscreen platform never has; the box's announcements are caught on their
// way to that dispatch instead. A plain function, so its record is a static.
void recordAnnouncement(QAccessibleEvent *event)
{
    // The type decides which event class the cast may name, so it is looked at before any field
    // that only that class has.
    Announcement a;
    a.type = event->type();
    a.object = event->object();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        a.position = insert->changePosition();
        a.inserted = insert->textInserted();
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        a.position = update->changePosition();
        a.inserted = update->textInserted();
        a.removed = update->textRemoved();
        break;
    }
    case QAccessible::TextCaretMoved:
        a.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    // Other kinds of event, such as focus changes, are not recorded, so the counts in the tests
    // are of text changes alone.
    default:
        return;
    }
    announcements().push_back(a);
}

// Keeps the order of arrival, so index 0 is the first change. Caret moves are left out because
// they may come between changes and would upset the exact counts; a test that wants them searches
// announcements() itself.
std::vector<Announcement> textAnnouncementsFor(const QObject *object)
{
    std::vector<Announcement> result;
    for (const Announcement &a : announcements()) {
        if (a.object == object && a.type != QAccessible::TextCaretMoved)
            result.push_back(a);
    }
    return result;
}

} // namespace

class tst_TranscriptAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QTest calls this before the first test. Without the factory, Qt would answer
        // queryAccessibleInterface() with an interface for one of the view's base classes.
        TranscriptAccessible::installFactory();
    }

    void init() { announcements().clear(); }

    void isReadOnlyMultiLineTextWithTheTranscript()
    {
        TranscriptView view;
        view.setAccessibleName(u"대화 내용"_s);
        view.appendText(u"Welcome\r\n안녕하세요\r\n");
        view.setCaretPosition(view.length());

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(iface);
        // The role names a text field; that it cannot be edited is told by the readOnly state
        // below.
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QCOMPARE(iface->text(QAccessible::Name), u"대화 내용"_s);
        QCOMPARE(iface->text(QAccessible::Value), view.text());
        const QAccessible::State state = iface->state();
        QVERIFY(state.readOnly);
        QVERIFY(state.multiLine);
        QVERIFY(state.focusable);

        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        // "Welcome" is 7, CR LF makes 9, the five Hangul syllables take 9 to 13, and the last CR
        // LF makes 16. So text(9, 14) is the greeting alone, with the end offset not included.
        QCOMPARE(text->characterCount(), 16);
        QCOMPARE(text->text(0, text->characterCount()), view.text());
        QCOMPARE(text->text(9, 14), u"안녕하세요"_s);
        QCOMPARE(text->cursorPosition(), 16);
        QCOMPARE(text->selectionCount(), 0);

        view.setEnabled(false);
        // Asked for again, since the state taken above is a copy from before the view was
        // disabled.
        QVERIFY(iface->state().disabled);
    }

    // Out-of-range requests, as an assistive tool may send them, stay inside the text.
    void textRangesAreClampedToTheTranscript_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected");
        // The text has 8 characters: "abc" at 0 to 2, CR LF at 3 and 4, "def" at 5 to 7. An end of
        // -1 stands for the end of the text, while a negative start counts as 0.
        QTest::newRow("whole, end -1") << 0 << -1 << u"abc\r\ndef"_s;
        QTest::newRow("past the end") << 5 << 100 << u"def"_s;
        QTest::newRow("negative start") << -4 << 2 << u"ab"_s;
        QTest::newRow("end before start") << 4 << 2 << QString();
        QTest::newRow("start past the end") << 50 << 60 << QString();
    }

    void textRangesAreClampedToTheTranscript()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, expected);
        TranscriptView view;
        view.appendText(u"abc\r\ndef");
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view)->textInterface();
        QCOMPARE(text->text(start, end), expected);
    }

    void readsByLineAndWord_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
        QTest::addColumn<QString>("expected");
        // The second line starts at 9, after "Welcome" and CR LF. Its first word takes 9 to 12,
        // the space is 13 and the second word is 14 and 15, so offset 15 lies inside that word and
        // not at its start.
        QTest::newRow("word in the second line")
            << 15 << QAccessible::WordBoundary << u"서버"_s;
        QTest::newRow("second line") << 10 << QAccessible::LineBoundary << u"반가워요 서버"_s;
        QTest::newRow("character") << 9 << QAccessible::CharBoundary << u"반"_s;
    }

    void readsByLineAndWord()
    {
        QFETCH(int, offset);
        QFETCH(QAccessible::TextBoundaryType, boundary);
        QFETCH(QString, expected);
        TranscriptView view;
        view.appendText(u"Welcome\r\n반가워요 서버\r\n");
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view)->textInterface();
        int start = -1;
        int end = -1;
        const QString got = text->textAtOffset(offset, boundary, &start, &end);
        // Trimmed because a word or line may be returned with the space or line break that follows
        // it. The next check uses the untrimmed text: the offsets handed back must name exactly
        // what was returned.
        QCOMPARE(got.trimmed(), expected);
        QCOMPARE(text->text(start, end), got);
    }

    void newTextAndCaretMovesAreAnnounced()
    {
        TranscriptView view;
        // Must come before the first append, or that append would not be recorded.
        TranscriptAccessible::announceChanges(view, recordAnnouncement);
        view.appendText(u"Welcome\r\n");
        view.appendText(u"둘째 줄");
        view.setCaretPosition(3);
        view.setText(QString());

        const std::vector<Announcement> got = textAnnouncementsFor(&view);
        QCOMPARE(got.size(), 3u);
        QCOMPARE(got[0].type, QAccessible::TextInserted);
        QCOMPARE(got[0].position, 0);
        QCOMPARE(got[0].inserted, u"Welcome\r\n"_s);
        QCOMPARE(got[1].type, QAccessible::TextInserted);
        // "Welcome\r\n" has 9 characters, so the second append starts at 9.
        QCOMPARE(got[1].position, 9);
        QCOMPARE(got[1].inserted, u"둘째 줄"_s);
        // Emptying the box tells what went away.
        QCOMPARE(got[2].type, QAccessible::TextUpdated);
        QCOMPARE(got[2].position, 0);
        QCOMPARE(got[2].removed, u"Welcome\r\n둘째 줄"_s);
        QCOMPARE(got[2].inserted, QString());

        // Takes the first caret event, which must be the one for setCaretPosition(3). A caret
        // event sent by either append before it would be found first and fail the check.
        const auto caret = std::find_if(announcements().begin(), announcements().end(),
                                        [](const Announcement &a) {
                                            return a.type == QAccessible::TextCaretMoved;
                                        });
        QVERIFY(caret != announcements().end());
        QCOMPARE(caret->position, 3);
    }

    // When old lines are dropped to stay within the bound, the announced
    // position is still where the new text now starts.
    void appendThatDropsOldLinesAnnouncesWhereTheTextNowIs()
    {
        TranscriptView view;
        TranscriptAccessible::announceChanges(view, recordAnnouncement);
        const QString line = QString(99, u'x') + u"\n"_s;
        QString bulk;
        // Stops at the first multiple of 100 that is no more than 50 characters short of the
        // bound.
        while (bulk.size() < TranscriptView::MaxLength - 50)
            bulk += line;
        view.appendText(bulk);
        view.appendText(line);
        // Drops what the filling announced, so that the single record expected below belongs to
        // the last append.
        announcements().clear();
        view.appendText(u"마지막 줄\r\n");

        const std::vector<Announcement> got = textAnnouncementsFor(&view);
        QCOMPARE(got.size(), 1u);
        QVERIFY(view.length() < bulk.size());
        // The last line has 7 characters: three syllables, a space, one syllable, CR and LF. The
        // position is counted in the text as it stands after the drop, so it can be used at once
        // to read the line back, as done below.
        QCOMPARE(got[0].position, static_cast<int>(view.length()) - 7);
        QCOMPARE(got[0].inserted, u"마지막 줄\r\n"_s);
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view)->textInterface();
        QCOMPARE(text->text(got[0].position, text->characterCount()), u"마지막 줄\r\n"_s);
    }

    // An arrival longer than the bound leaves nothing of the old text: told
    // as a replacement, so that no reader keeps the old text in its place.
    void appendLongerThanTheBoundIsAReplacement()
    {
        TranscriptView view;
        TranscriptAccessible::announceChanges(view, recordAnnouncement);
        view.appendText(u"old line\r\n");
        announcements().clear();
        const QString flood(TranscriptView::MaxLength + 10, u'y');
        view.appendText(flood);

        const std::vector<Announcement> got = textAnnouncementsFor(&view);
        QCOMPARE(got.size(), 1u);
        QCOMPARE(got[0].type, QAccessible::TextUpdated);
        QCOMPARE(got[0].removed, u"old line\r\n"_s);
        // Compared with the view's text and not with flood, as the view keeps only the tail of an
        // arrival this long.
        QCOMPARE(got[0].inserted, view.text());
    }
};

QTEST_MAIN(tst_TranscriptAccessible)
#include "tst_transcriptaccessible.moc"
