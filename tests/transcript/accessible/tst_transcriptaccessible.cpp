#include "AccessibleTextPiece.h"
#include "SpokenLines.h"
#include "SpokenNotice.h"
#include "TextSamples.h"
#include "TranscriptAccessibleFactory.h"
#include "TranscriptAnnouncer.h"
#include "TranscriptView.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;
using namespace TextSamples;
using namespace std::chrono_literals;

namespace {

// What a screen reader would be told: a copy of each event Qt dispatches.
struct Announcement
{
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;
    int position = -1;
    QString inserted;
    QString removed;
    // Of an object shown or renamed: its role and name then, and when.
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    std::chrono::steady_clock::time_point at;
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
    case QAccessible::TextRemoved: {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        a.position = remove->changePosition();
        a.removed = remove->textRemoved();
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
    case QAccessible::ObjectShow:
    case QAccessible::NameChanged:
        a.role = event->accessibleInterface()->role();
        a.name = event->accessibleInterface()->text(QAccessible::Name);
        break;
    default:
        return;
    }
    a.at = std::chrono::steady_clock::now();
    announcements().push_back(a);
}

std::vector<Announcement> announcementsOf(QAccessible::Event type)
{
    std::vector<Announcement> result;
    for (const Announcement &a : announcements()) {
        if (a.type == type)
            result.push_back(a);
    }
    return result;
}

QAccessibleTextInterface *textOf(TranscriptView &view)
{
    return QAccessible::queryAccessibleInterface(&view)->textInterface();
}

// Lines of 100 characters, each holding an emoji, to about `length` UTF-16 units.
QString emojiLines(qsizetype length)
{
    const QString line = QString(48, u'x') + Grin + QString(48, u'y') + u"\r\n"_s;
    QString text;
    text.reserve(length + line.size());
    while (text.size() < length)
        text += line;
    return text;
}

std::vector<Announcement> notifications()
{
    std::vector<Announcement> shown = announcementsOf(QAccessible::ObjectShow);
    for (const Announcement &a : shown) {
        if (a.role != QAccessible::Notification)
            qWarning("an object of role %d was shown", int(a.role));
    }
    return shown;
}

// Qt Test's waits and timeouts are in milliseconds, as an int.
int msOf(std::chrono::microseconds time)
{
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(time).count());
}

// Lets the event loop run for that long: what must not happen has had its chance.
void runFor(std::chrono::microseconds time)
{
    QTest::qWait(msOf(time));
}

// The spoken lines' tests wait on their pace: at a tenth of the usual, in
// the same proportions, they say the same and wait a tenth as long.
constexpr int Scale = 10;

SpokenLines::Timings fastPace()
{
    const SpokenLines::Timings usual;
    SpokenLines::Timings fast;
    fast.minSpacing = usual.minSpacing / Scale;
    fast.quiet = usual.quiet / Scale;
    fast.maxHold = usual.maxHold / Scale;
    fast.maxSummaryTime = usual.maxSummaryTime / Scale;
    fast.narrowCharacter = usual.narrowCharacter / Scale;
    fast.wideCharacter = usual.wideCharacter / Scale;
    return fast;
}

const SpokenLines::Timings Fast = fastPace();

} // namespace

class tst_TranscriptAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TranscriptAccessibleFactory::install(); }

    void init() { announcements().clear(); }

    void isReadOnlyMultiLineTextWithTheTranscript()
    {
        TranscriptView view;
        view.setAccessibleName(u"대화 내용"_s);
        view.textModel().append(u"Welcome\r\n안녕하세요\r\n");
        view.setCaretPosition(view.textModel().length());

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QCOMPARE(iface->text(QAccessible::Name), u"대화 내용"_s);
        QCOMPARE(iface->text(QAccessible::Value), view.textModel().text());
        const QAccessible::State state = iface->state();
        QVERIFY(state.readOnly);
        QVERIFY(state.multiLine);
        QVERIFY(state.focusable);

        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 16);
        QCOMPARE(text->text(0, text->characterCount()), view.textModel().text());
        QCOMPARE(text->text(9, 14), u"안녕하세요"_s);
        QCOMPARE(text->cursorPosition(), 16);
        QCOMPARE(text->selectionCount(), 0);

        view.setEnabled(false);
        QVERIFY(iface->state().disabled);
    }

    // Out-of-range requests, as an assistive tool may send them, stay inside the text.
    void textRangesAreClampedToTheTranscript_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected");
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
        view.textModel().append(u"abc\r\ndef");
        QCOMPARE(textOf(view)->text(start, end), expected);
    }

    // Offsets count characters: a character beyond U+FFFF is one, however the
    // text arrived and after old lines have been dropped.
    void offsetsCountCharacters_data()
    {
        QTest::addColumn<QStringList>("arrivals");
        QTest::newRow("three emoji in a line") << QStringList{u"Hi 😀😀😀 there, 안녕 friends!!\r\n"_s};
        QTest::newRow("a pair split between arrivals")
            << QStringList{u"ab"_s + surrogate(0xd83d), surrogate(0xde00) + u"cd"_s + Grin};
        QTest::newRow("surrogates without a partner")
            << QStringList{surrogate(0xde00) + u"x"_s + surrogate(0xd83d), u"y"_s + Grin};
        QTest::newRow("after old lines were dropped")
            << QStringList{emojiLines(TranscriptText::MaxLength - 300), emojiLines(1000), Grin + u"끝"_s};
    }

    void offsetsCountCharacters()
    {
        QFETCH(QStringList, arrivals);
        TranscriptView view;
        QAccessibleTextInterface *text = textOf(view); // tracks from the first arrival on
        for (const QString &arrival : arrivals)
            view.textModel().append(arrival);
        view.setCaretPosition(view.textModel().length());

        const QString whole = view.textModel().text().toString();
        const std::vector<qsizetype> starts = characterStarts(whole);
        const int count = static_cast<int>(starts.size());
        QCOMPARE(text->characterCount(), count);
        QCOMPARE(text->cursorPosition(), count);
        QCOMPARE(text->text(0, -1), whole);
        // Every character of a short text, a spread of them in a long one.
        const int step = count > 5000 ? 997 : 1;
        for (int c = 0; c < count; c += step) {
            const qsizetype from = starts[static_cast<std::size_t>(c)];
            const qsizetype to = c + 1 < count ? starts[static_cast<std::size_t>(c + 1)] : whole.size();
            QCOMPARE(text->text(c, c + 1), whole.sliced(from, to - from));
        }
        QCOMPARE(text->text(count - 2, count), whole.sliced(starts[starts.size() - 2]));

        // A later view of the same box, made after the text was there, agrees.
        view.setCaretPosition(starts[static_cast<std::size_t>(count / 2)]);
        QCOMPARE(text->cursorPosition(), count / 2);
    }

    // The protocol's conventions: -1 is the end of the text, -2 the caret.
    void readsByLineWordAndCharacter_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<int>("side"); // -1 before, 0 at, 1 after
        QTest::addColumn<int>("offset");
        QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedEnd");
        const QString korean = u"Welcome\r\n반가워요 서버\r\n"_s;
        QTest::newRow("word in the second line")
            << korean << 0 << 15 << QAccessible::WordBoundary << u"서버"_s << 14 << 16;
        QTest::newRow("second line") << korean << 0 << 10 << QAccessible::LineBoundary
                                     << u"반가워요 서버\r\n"_s << 9 << 18;
        QTest::newRow("line before") << korean << -1 << 10 << QAccessible::LineBoundary << u"Welcome\r\n"_s
                                     << 0 << 9;
        QTest::newRow("line after") << korean << 1 << 3 << QAccessible::LineBoundary << u"반가워요 서버\r\n"_s
                                    << 9 << 18;
        QTest::newRow("character") << korean << 0 << 9 << QAccessible::CharBoundary << u"반"_s << 9 << 10;
        QTest::newRow("last line, offset -1")
            << korean << -1 << -1 << QAccessible::LineBoundary << u"반가워요 서버\r\n"_s << 9 << 18;

        const QString emoji = u"😀😀 서버\r\n둘째"_s;
        QTest::newRow("an emoji is one character")
            << emoji << 0 << 1 << QAccessible::CharBoundary << Grin << 1 << 2;
        QTest::newRow("word after emoji")
            << emoji << 0 << 4 << QAccessible::WordBoundary << u"서버"_s << 3 << 5;
        QTest::newRow("line after emoji")
            << emoji << 0 << 8 << QAccessible::LineBoundary << u"둘째"_s << 7 << 9;

        const QString nul = u"before"_s + QChar(0) + u"after\r\nnext"_s;
        QTest::newRow("word after a NUL")
            << nul << 0 << 9 << QAccessible::WordBoundary << u"after"_s << 7 << 12;
        QTest::newRow("line holding a NUL")
            << nul << 0 << 2 << QAccessible::LineBoundary << u"before␀after\r\n"_s << 0 << 14;
        QTest::newRow("a NUL is its picture") << nul << 0 << 6 << QAccessible::CharBoundary << u"␀"_s << 6 << 7;

        // Longer than the stretch that words and characters are looked for in.
        const QString longLine = QString(5000, u'가') + u"\r\n"_s;
        const QString aroundIt = u"first\r\n"_s + longLine + u"last\r\n"_s;
        QTest::newRow("the middle of a long line")
            << aroundIt << 0 << 2507 << QAccessible::LineBoundary << longLine << 7 << 5009;
        QTest::newRow("the line after a long one")
            << aroundIt << 1 << 3000 << QAccessible::LineBoundary << u"last\r\n"_s << 5009 << 5015;
        QTest::newRow("a long line, by paragraph from the line after")
            << aroundIt << -1 << 5010 << QAccessible::ParagraphBoundary << longLine << 7 << 5009;
    }

    // Reading by line and paragraph looks only at the lines around the
    // offset, and answers as Qt's search over the whole text does, at every
    // offset and at the text's edges.
    void linesReadAsInTheWholeText_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::newRow("chat lines") << u"Welcome\r\n반가워요 서버\r\nbye\r\n"_s;
        QTest::newRow("no break at the end") << u"one\r\ntwo"_s;
        QTest::newRow("empty lines and a lone CR") << u"\r\n\r\na\rb\r\n\r\n"_s;
        QTest::newRow("one line") << u"only"_s;
        QTest::newRow("a break alone") << u"\r\n"_s;
    }

    void linesReadAsInTheWholeText()
    {
        QFETCH(QString, transcript);
        TranscriptView view;
        view.textModel().append(transcript);
        QAccessibleTextInterface *text = textOf(view);
        // Qt's own search over the whole text, as the accessible once ran it.
        const AccessibleTextPiece whole(transcript);
        const int count = static_cast<int>(transcript.size());
        for (const auto boundary : {QAccessible::LineBoundary, QAccessible::ParagraphBoundary}) {
            for (int offset = -1; offset <= count; ++offset) {
                for (int side = -1; side <= 1; ++side) {
                    int start = -1;
                    int end = -1;
                    int wholeStart = -1;
                    int wholeEnd = -1;
                    const QString got = side < 0   ? text->textBeforeOffset(offset, boundary, &start, &end)
                                        : side > 0 ? text->textAfterOffset(offset, boundary, &start, &end)
                                                   : text->textAtOffset(offset, boundary, &start, &end);
                    const QString expected =
                        side < 0   ? whole.textBeforeOffset(offset, boundary, &wholeStart, &wholeEnd)
                        : side > 0 ? whole.textAfterOffset(offset, boundary, &wholeStart, &wholeEnd)
                                   : whole.textAtOffset(offset, boundary, &wholeStart, &wholeEnd);
                    const QByteArray where =
                        "offset " + QByteArray::number(offset) + ", side " + QByteArray::number(side);
                    QVERIFY2(got == expected && start == wholeStart && end == wholeEnd, where.constData());
                }
            }
        }
    }

    void readsByLineWordAndCharacter()
    {
        QFETCH(QString, transcript);
        QFETCH(int, side);
        QFETCH(int, offset);
        QFETCH(QAccessible::TextBoundaryType, boundary);
        QFETCH(QString, expected);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedEnd);
        TranscriptView view;
        view.textModel().append(transcript);
        QAccessibleTextInterface *text = textOf(view);
        int start = -1;
        int end = -1;
        const QString got = side < 0   ? text->textBeforeOffset(offset, boundary, &start, &end)
                            : side > 0 ? text->textAfterOffset(offset, boundary, &start, &end)
                                       : text->textAtOffset(offset, boundary, &start, &end);
        QCOMPARE(got.trimmed(), expected.trimmed());
        QCOMPARE(start, expectedStart);
        QCOMPARE(end, expectedEnd);
        QCOMPARE(text->text(start, end), got);
    }

    // What a reader is told is what the box shows: each control character
    // as its picture, in its place, so offsets stay the same.
    void controlCharactersReadAsTheirPictures_data()
    {
        QTest::addColumn<QString>("arrival");
        QTest::addColumn<QString>("shown");
        QTest::newRow("NUL") << u"before"_s + QChar(0) + u"after"_s << u"before␀after"_s;
        QTest::newRow("ESC and BEL") << u"\x1b[1m\x07"_s << u"␛[1m␇"_s;
        QTest::newRow("DEL") << u"a\x7f"_s << u"a␡"_s;
        QTest::newRow("tab and line breaks stay") << u"a\tb\r\nc\rd"_s << u"a\tb\r\nc\rd"_s;
    }

    void controlCharactersReadAsTheirPictures()
    {
        QFETCH(QString, arrival);
        QFETCH(QString, shown);
        TranscriptView view;
        new TranscriptAnnouncer(view, recordAnnouncement);
        view.textModel().append(arrival);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&view);
        QCOMPARE(iface->text(QAccessible::Value), shown);
        QCOMPARE(iface->textInterface()->text(0, -1), shown);
        QCOMPARE(iface->textInterface()->characterCount(), shown.size());

        QTRY_VERIFY(!announcementsOf(QAccessible::TextInserted).empty());
        QCOMPARE(announcementsOf(QAccessible::TextInserted).front().inserted, shown);
    }

    // Arrivals in quick succession are told as one insertion, of the newest
    // text at most MaxAnnouncedLength long, where it now stands; and the
    // caret once, where it ends.
    void arrivalsInQuickSuccessionAreToldTogether_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("insertedLength"); // the newest UTF-16 units told
        QTest::newRow("a few lines, all of them") << u"둘째 줄 😀\r\n"_s << 5 << 45;
        QTest::newRow("more than one announcement carries") << u"a line of the flood\r\n"_s << 2000 << 4096;
        // 4096 units back from the end is the second half of an emoji.
        QTest::newRow("the cut would split an emoji") << u"x😀"_s << 2000 << 4095;
    }

    void arrivalsInQuickSuccessionAreToldTogether()
    {
        QFETCH(QString, line);
        QFETCH(int, lines);
        QFETCH(int, insertedLength);
        TranscriptView view;
        new TranscriptAnnouncer(view, recordAnnouncement);
        view.textModel().append(u"Welcome\r\n");
        QTRY_COMPARE(announcementsOf(QAccessible::TextInserted).size(), 1u);
        announcements().clear();

        for (int i = 0; i < lines; ++i) {
            view.textModel().append(line);
            view.setCaretPosition(view.textModel().length());
        }
        QTRY_COMPARE(announcementsOf(QAccessible::TextInserted).size(), 1u);
        const Announcement told = announcementsOf(QAccessible::TextInserted).front();
        QAccessibleTextInterface *text = textOf(view);
        QCOMPARE(told.inserted, line.repeated(lines).right(insertedLength));
        QCOMPARE(text->text(told.position, text->characterCount()), told.inserted);

        const std::vector<Announcement> carets = announcementsOf(QAccessible::TextCaretMoved);
        QCOMPARE(carets.size(), 1u);
        QCOMPARE(carets.front().position, text->characterCount());
    }

    // A steady stream of arrivals is told at a bounded rate, and its last
    // line is told soon after it came.
    void aSteadyStreamIsToldAtABoundedRate()
    {
        TranscriptView view;
        new TranscriptAnnouncer(view, recordAnnouncement);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100'000 && clock.elapsed() < 600; ++i) {
            const QString line = u"line "_s + QString::number(i) + u"\r\n"_s;
            view.textModel().append(line);
            QCoreApplication::processEvents();
        }
        view.textModel().append(u"마지막 줄\r\n");
        const qint64 elapsed = clock.elapsed();
        QTRY_VERIFY(!announcementsOf(QAccessible::TextInserted).empty()
                    && announcementsOf(QAccessible::TextInserted).back().inserted.endsWith(u"마지막 줄\r\n"_s));
        const auto told = static_cast<qint64>(announcementsOf(QAccessible::TextInserted).size());
        // One at the start, then one per interval at the most.
        QVERIFY2(told <= 2 + elapsed / TranscriptAnnouncer::MinAnnouncementInterval.count(),
                 qPrintable(u"%1 announcements in %2 ms"_s.arg(told).arg(elapsed)));
    }

    // When old lines are dropped to stay within the bound, the announced
    // position is still where the new text now starts.
    void appendThatDropsOldLinesAnnouncesWhereTheTextNowIs()
    {
        TranscriptView view;
        new TranscriptAnnouncer(view, recordAnnouncement);
        const QString bulk = emojiLines(TranscriptText::MaxLength - 50);
        view.textModel().append(bulk);
        QTRY_COMPARE(announcementsOf(QAccessible::TextInserted).size(), 1u);
        announcements().clear();
        view.textModel().append(emojiLines(100));
        view.textModel().append(u"마지막 줄\r\n");
        QVERIFY(view.textModel().length() < bulk.size());

        QTRY_COMPARE(announcementsOf(QAccessible::TextInserted).size(), 1u);
        const Announcement told = announcementsOf(QAccessible::TextInserted).front();
        QAccessibleTextInterface *text = textOf(view);
        QVERIFY(told.inserted.endsWith(u"마지막 줄\r\n"_s));
        QCOMPARE(told.position + static_cast<int>(characterStarts(told.inserted).size()),
                 text->characterCount());
        QCOMPARE(text->text(told.position, text->characterCount()), told.inserted);
    }

    // Emptying the box tells that the text went from the start, with the
    // beginning of what went (at most MaxAnnouncedLength of it).
    void replacingTellsWhatWent_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("toldUnits"); // how much of the start of `before` is told
        QTest::newRow("short, emptied") << u"Welcome\r\n둘째 줄"_s << QString() << 13;
        QTest::newRow("long, emptied") << emojiLines(100'000) << QString() << 4096;
        QTest::newRow("replaced by new text") << u"old line\r\n"_s << u"new"_s << 10;
        // Unit 4096 is the second half of an emoji: the pair is not cut.
        QTest::newRow("the cut would split an emoji")
            << QString(4095, u'x') + Grin + u"rest"_s << QString() << 4095;
    }

    void replacingTellsWhatWent()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, toldUnits);
        TranscriptView view;
        new TranscriptAnnouncer(view, recordAnnouncement);
        view.textModel().append(before);
        QTRY_COMPARE(announcementsOf(QAccessible::TextInserted).size(), 1u);
        announcements().clear();
        view.setText(after);

        QTRY_COMPARE(announcementsOf(QAccessible::TextRemoved).size(), 1u);
        const Announcement removed = announcementsOf(QAccessible::TextRemoved).front();
        QCOMPARE(removed.position, 0);
        QCOMPARE(removed.removed, before.first(toldUnits));
        const std::vector<Announcement> inserted = announcementsOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), after.isEmpty() ? 0u : 1u);
        if (!after.isEmpty())
            QCOMPARE(inserted.front().inserted, after);
        QCOMPARE(textOf(view)->text(0, -1), after);
    }

    // An arrival longer than the bound leaves nothing of the old text: told
    // as the old text gone and the newest of the new text inserted.
    void appendLongerThanTheBoundIsAReplacement()
    {
        TranscriptView view;
        new TranscriptAnnouncer(view, recordAnnouncement);
        view.textModel().append(u"old line\r\n");
        QTRY_COMPARE(announcementsOf(QAccessible::TextInserted).size(), 1u);
        announcements().clear();
        view.textModel().append(QString(TranscriptText::MaxLength + 10, u'y'));

        QTRY_COMPARE(announcementsOf(QAccessible::TextInserted).size(), 1u);
        const std::vector<Announcement> removed = announcementsOf(QAccessible::TextRemoved);
        QCOMPARE(removed.size(), 1u);
        QCOMPARE(removed.front().removed, u"old line\r\n"_s);
        const Announcement inserted = announcementsOf(QAccessible::TextInserted).front();
        QCOMPARE(inserted.inserted, QString(TranscriptAnnouncer::MaxAnnouncedLength, u'y'));
        QCOMPARE(inserted.position, view.textModel().length() - TranscriptAnnouncer::MaxAnnouncedLength);
    }

    // Each text that comes is spoken as one notification: an object with
    // the Notification role, shown, whose name is the text as the box shows
    // it, lines one to a line. Blank text says nothing.
    void eachArrivalIsOneNotification_data()
    {
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<QString>("spoken"); // empty: no notification
        QTest::newRow("a line") << QStringList{u"hello 서버\r\n"_s} << u"hello 서버"_s;
        QTest::newRow("three lines in one arrival")
            << QStringList{u"one\r\ntwo\r\nthree\r\n"_s} << u"one\ntwo\nthree"_s;
        QTest::newRow("the error report's two parts")
            << QStringList{u"### 다음과 같은 소켓 에러가 발생했습니다. ###\r\n"_s, u"- 연결이 거부됨\r\n"_s}
            << u"### 다음과 같은 소켓 에러가 발생했습니다. ###\n- 연결이 거부됨"_s;
        QTest::newRow("a line in pieces") << QStringList{u"hel"_s, u"lo"_s, u"\r\n"_s} << u"hello"_s;
        // Two lines that, one to a line, are exactly as long as a
        // notification holds: said whole; one more unit, and summed up.
        QTest::newRow("lines of exactly the spoken length")
            << QStringList{QString(99, u'a') + u"\r\n"_s + QString(100, u'b') + u"\r\n"_s}
            << QString(99, u'a') + u'\n' + QString(100, u'b');
        QTest::newRow("lines one unit longer")
            << QStringList{QString(100, u'a') + u"\r\n"_s + QString(100, u'b') + u"\r\n"_s}
            << u"줄 1개 건너뜀.\n"_s + QString(20, u'b');
        QTest::newRow("a NUL as its picture") << QStringList{u"a"_s + QChar(0) + u"b"_s} << u"a␀b"_s;
        QTest::newRow("blanks") << QStringList{u"  \r\n\t\r\n"_s, u"\r\n"_s} << QString();
        QTest::newRow("nothing") << QStringList{QString()} << QString();
    }

    void eachArrivalIsOneNotification()
    {
        QFETCH(QStringList, appends);
        QFETCH(QString, spoken);
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        for (const QString &text : appends)
            view.textModel().append(text);
        if (!spoken.isEmpty())
            QTRY_COMPARE(notifications().size(), 1u);
        runFor(Fast.quiet * 2);
        const std::vector<Announcement> shown = notifications();
        QCOMPARE(shown.size(), spoken.isEmpty() ? 0u : 1u);
        if (!spoken.isEmpty()) {
            QCOMPARE(shown.front().role, QAccessible::Notification);
            QCOMPARE(shown.front().name, spoken);
            QVERIFY(shown.front().object->parent() == &view);
        }
    }

    // The notice is one object shown again and again with other words: a
    // screen reader that keeps the names it was told is told each new one
    // before the notice shows, or it would speak the first line again.
    void eachNotificationToldItsNameFirst()
    {
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        view.textModel().append(u"the first line\r\n");
        QTRY_COMPARE(notifications().size(), 1u);
        view.textModel().append(u"the second line\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2u, msOf(Fast.minSpacing + 2s));
        QStringList told;
        for (std::size_t i = 0; i < announcements().size(); ++i) {
            const Announcement &shown = announcements()[i];
            if (shown.type != QAccessible::ObjectShow)
                continue;
            QVERIFY(i > 0);
            const Announcement &before = announcements()[i - 1];
            QCOMPARE(before.type, QAccessible::NameChanged);
            QCOMPARE(before.object, shown.object);
            QCOMPARE(before.name, shown.name);
            told << shown.name;
        }
        QCOMPARE(told, (QStringList{u"the first line"_s, u"the second line"_s}));
    }

    // The window's own words (the input line's notice) are told at once,
    // even while a line's notification is being spoken; the next line then
    // waits until they have been.
    void wordsSaidGoFirstAndTheNextLineWaits()
    {
        TranscriptView view;
        auto *spoken = new SpokenLines(view, recordAnnouncement, Fast);
        view.textModel().append(u"a line from the server\r\n");
        QTRY_COMPARE(notifications().size(), 1u);
        const QString words = u"100자까지만 보낼 수 있습니다"_s;
        spoken->say(words);
        QCOMPARE(notifications().size(), 2u);
        QCOMPARE(notifications()[1].name, words);
        QCOMPARE(notifications()[1].role, QAccessible::Notification);

        view.textModel().append(u"the next line\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 3u, msOf(Fast.speakingTime(words) + 2s));
        const std::vector<Announcement> shown = notifications();
        QCOMPARE(shown[2].name, u"the next line"_s);
        // 11 Hangul syllables at 170 ms, 3 digits and 3 spaces at 65 ms.
        QCOMPARE(SpokenLines::speakingTime(words), 2260ms);
        QVERIFY(shown[2].at - shown[1].at >= Fast.speakingTime(words));
    }

    // What comes while a notification is spoken waits until it has been,
    // and is then told as one: how many lines were skipped, and the newest.
    void aBurstIsOneNotificationThenOneSummary()
    {
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        view.textModel().append(u"first\r\n");
        QTRY_COMPARE(notifications().size(), 1u);
        constexpr int Lines = 300;
        for (int i = 0; i < Lines; ++i) {
            view.textModel().append(QString(u"burst line "_s + QString::number(i) + u"\r\n"_s));
            QCoreApplication::processEvents();
        }
        view.textModel().append(u"마지막 줄\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2u, msOf(Fast.minSpacing + Fast.maxHold + 1s));
        const std::vector<Announcement> shown = notifications();
        const QString &summary = shown[1].name;
        const QStringList lines = summary.split(u'\n');
        QCOMPARE(lines.back(), u"마지막 줄"_s);
        QCOMPARE(lines.front(), SpokenLines::skippedLines(Lines + 1 - (lines.size() - 1)));
        QVERIFY(summary.size() <= SpokenLines::MaxSpokenLength + lines.front().size() + 1);
        // The spacing: the first was given the time it takes to speak.
        QVERIFY(shown[1].at - shown[0].at >= Fast.speakingTime(shown[0].name));
        runFor(Fast.minSpacing);
        QCOMPARE(notifications().size(), 2u);
    }

    // A notification is given the time it takes to speak, at 65 ms a letter
    // and 170 ms a syllable or emoji (a character beyond U+FFFF counts
    // once), and never less than a second: only then does the next come.
    void theNextNotificationWaitsUntilTheLastIsSpoken_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<int>("speakingMs");
        QTest::newRow("15 letters, 975 ms: the floor") << u"abcdefghijklmno"_s << 1000;
        QTest::newRow("16 letters") << u"abcdefghijklmnop"_s << 1040;
        QTest::newRow("5 syllables, 850 ms: the floor") << u"안녕하세요"_s << 1000;
        QTest::newRow("8 syllables and a space") << u"안녕하세요 여러분"_s << 1425;
        QTest::newRow("2 syllables, a space, 5 emoji")
            << u"웃음 \U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"_s << 1255;
        QTest::newRow("the count of skipped lines") << u"줄 294개 건너뜀."_s << 1240;
    }
    void theNextNotificationWaitsUntilTheLastIsSpoken()
    {
        QFETCH(QString, spoken);
        QFETCH(int, speakingMs);
        QCOMPARE(SpokenLines::speakingTime(spoken), std::chrono::milliseconds(speakingMs));
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        view.textModel().append(QString(spoken + u"\r\n"_s));
        QTRY_COMPARE(notifications().size(), 1u);
        view.textModel().append(u"next\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2u, speakingMs + 5000);
        const std::vector<Announcement> shown = notifications();
        QCOMPARE(shown[0].name, spoken);
        QVERIFY(shown[1].at - shown[0].at >= Fast.speakingTime(spoken));
    }

    // A flood without a pause is told now and then by its count alone, and
    // its newest lines once it pauses.
    void aFloodWithoutAPauseIsToldByItsCount()
    {
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        view.textModel().append(u"first\r\n");
        QTRY_COMPARE(notifications().size(), 1u);
        QElapsedTimer clock;
        clock.start();
        const std::chrono::microseconds floodTime = Fast.minSpacing + Fast.maxHold + 500ms / Scale;
        int lines = 0;
        while (std::chrono::milliseconds(clock.elapsed()) < floodTime) {
            view.textModel().append(QString(u"flood line "_s + QString::number(lines++) + u"\r\n"_s));
            QTest::qWait(1);
        }
        view.textModel().append(u"마지막 줄\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 3u, msOf(Fast.maxHold + 3s));
        const std::vector<Announcement> shown = notifications();
        QVERIFY2(shown[1].name.startsWith(u"줄 "_s) && !shown[1].name.contains(u'\n'),
                 qPrintable(shown[1].name));
        QVERIFY(shown[2].name.endsWith(u"\n마지막 줄"_s));
    }

    // A flood is summed up by how many lines were skipped and the last words
    // of its newest line, short enough to say that a line coming after a
    // pause follows soon: the next notification waits only for the summary.
    void aFloodIsSummedUpShortSoTheNextLineFollowsSoon_data()
    {
        QTest::addColumn<QString>("newest");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("spacingMs");
        QTest::newRow("a short line, whole")
            << u"the last line"_s << u"줄 300개 건너뜀.\nthe last line"_s << 2150;
        QTest::newRow("a long line, from a word on")
            << u"flood line 300 of the flood 홍수"_s << u"줄 300개 건너뜀.\nof the flood 홍수"_s << 2490;
        QTest::newRow("Hangul, no word in part")
            << u"안녕하세요 반갑습니다 오늘도 좋은 하루"_s << u"줄 300개 건너뜀.\n좋은 하루"_s << 2050;
        QTest::newRow("one long word, cut where it must be")
            << QString(100, u'x') << u"줄 300개 건너뜀.\n"_s + QString(18, u'x') << 2475;
        QTest::newRow("emoji, none split")
            << Grin.repeated(20) << u"줄 300개 건너뜀.\n"_s + Grin.repeated(7) << 2495;
    }

    void aFloodIsSummedUpShortSoTheNextLineFollowsSoon()
    {
        QFETCH(QString, newest);
        QFETCH(QString, summary);
        QFETCH(int, spacingMs);
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        QString flood;
        for (int i = 0; i < 300; ++i)
            flood += u"flood line %1 of the flood 홍수\r\n"_s.arg(i);
        view.textModel().append(flood);
        view.textModel().append(QString(newest + u"\r\n"_s));
        QTRY_COMPARE(notifications().size(), 1u);
        QCOMPARE(notifications().front().name, summary);
        QCOMPARE(SpokenLines::speakingTime(summary), std::chrono::milliseconds(spacingMs));

        runFor(500ms / Scale);
        view.textModel().append(u"다음 줄 next\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2u, msOf(Fast.maxSummaryTime + 1s));
        const std::vector<Announcement> shown = notifications();
        QCOMPARE(shown[1].name, u"다음 줄 next"_s);
        QVERIFY(shown[1].at - shown[0].at >= Fast.speakingTime(summary));
    }

    // A line left open (the error report's description has no line break)
    // ends with the transcript it was in: after a new connection's
    // emptying, the first line is counted.
    void countingStartsAfreshWithAnEmptiedTranscript()
    {
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        view.textModel().append(u"- 연결이 거부됨");
        QTRY_COMPARE(notifications().size(), 1u);
        view.setText(QString());
        for (int i = 1; i <= 30; ++i)
            view.textModel().append(u"line %1 of a burst\r\n"_s.arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2u, msOf(Fast.minSpacing + Fast.maxHold + 1s));
        QCOMPARE(notifications()[1].name, u"줄 29개 건너뜀.\nline 30 of a burst"_s);
    }

    // The transcript's scroll bar is a scroll bar with a value, except while
    // text arrives: Qt tells no value change of a scroll bar without one.
    void theScrollBarHoldsItsValueBackWhileTextArrives()
    {
        TranscriptView view;
        view.resize(300, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(view.verticalScrollBar());
        QCOMPARE(bar->role(), QAccessible::ScrollBar);
        QVERIFY(bar->valueInterface());
        // The box's other scroll bar, and any other, are Qt's own.
        QAccessibleInterface *otherOfTheBox = QAccessible::queryAccessibleInterface(view.horizontalScrollBar());
        QString lines;
        for (int i = 0; i < 100; ++i)
            lines += u"line "_s + QString::number(i) + u"\r\n"_s;
        view.textModel().append(lines);
        QVERIFY(!bar->valueInterface());
        QVERIFY(otherOfTheBox->valueInterface());
        QTRY_VERIFY(bar->valueInterface());
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), view.verticalScrollBar()->value());
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), view.verticalScrollBar()->maximum());
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        QScrollBar other;
        QVERIFY(QAccessible::queryAccessibleInterface(&other)->valueInterface());
    }

    // A line longer than a notification holds is cut to its newest part.
    void aLongLineIsCutToItsEnd()
    {
        TranscriptView view;
        new SpokenLines(view, recordAnnouncement, Fast);
        const QString line = QString(3000, u'a') + u"the end 끝"_s;
        view.textModel().append(line);
        QTRY_COMPARE(notifications().size(), 1u);
        QCOMPARE(notifications().front().name, line.right(SpokenLines::MaxSpokenLength));
    }

    // While no screen reader listens (as on the offscreen platform), nothing
    // is kept and no notice is made.
    void nothingIsBuiltWithoutAListener()
    {
        QVERIFY(!QAccessible::isActive());
        TranscriptView view;
        new TranscriptAnnouncer(view);
        new SpokenLines(view, &QAccessible::updateAccessibility, Fast);
        view.textModel().append(u"nobody hears this\r\n");
        runFor(Fast.quiet * 2);
        QVERIFY(!view.findChild<SpokenNotice *>());
    }
};

QTEST_MAIN(tst_TranscriptAccessible)
#include "tst_transcriptaccessible.moc"
