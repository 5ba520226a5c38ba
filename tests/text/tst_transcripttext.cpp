#include "TextRows.h"
#include "TextSamples.h"
#include "TranscriptText.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;
using namespace TextSamples;
using TextRows::allRows;

using Rows = std::vector<qsizetype>;
// Lets a test table hold a column of expected row starts.
Q_DECLARE_METATYPE(Rows)

namespace {

constexpr qsizetype Max = TranscriptText::MaxLength;
constexpr qsizetype Kept = 3'145'728; // what a trim keeps at the most: 3 Mi

using Row = TranscriptText::Row;

Rows rowStarts(const TranscriptText &model)
{
    Rows starts;
    for (const Row &row : allRows(model))
        starts.push_back(row.start);
    return starts;
}

// Stream positions do not shift when older text is dropped, so lists taken before and after a trim
// can be compared entry by entry.
Rows streamBlockStarts(const TranscriptText &model)
{
    Rows blocks;
    for (qsizetype block = 0; block < model.blockCount(); ++block)
        blocks.push_back(model.blockStreamStart(block));
    return blocks;
}

// Cells the shown row takes, tabs to their stops; a blank at its end may hang
// past the edge, as in any text box.
int rowCells(const TranscriptText &model, Row row, bool hanging = true)
{
    QString shown = model.rowText(row);
    // At most one blank is taken off: the one that may stand past the edge. A row still too wide
    // without it is a real overflow.
    if (!hanging && (shown.endsWith(u' ') || shown.endsWith(u'\t')))
        shown.chop(1);
    return TextRows::cellsOf(shown);
}

// Every row but the last of each line is as full as word wrapping makes it:
// the first word of the row below would not have fitted into it.
bool rowsAreFull(const TranscriptText &model, QString *why)
{
    const int columns = model.wrapWidth();
    const std::vector<Row> rows = allRows(model);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        // A row's end lies behind its line break, so the LF is the row's last character. Such a
        // row ended because its line did and may be short.
        if (model.text()[rows[i].end - 1] == u'\n')
            continue; // a line's last row
        const int used = rowCells(model, rows[i]);
        const int next = TextRows::firstWordCells(model.rowText(rows[i + 1]));
        // For "aaa bbb ccc" in 6 columns the first row uses 4 cells with its blank and "bbb" needs
        // 3: 7 > 6, so it is full. A next row that gives 0 cells, starting with a blank or holding
        // only marks, proves nothing and is passed over.
        if (used + next <= columns && next > 0) {
            *why = u"row %1 (%2 cells) had room for the %3 of \"%4\""_s.arg(i).arg(used).arg(next).arg(
                model.rowText(rows[i + 1]));
            return false;
        }
    }
    return true;
}

// Words of every length up to 30, Latin and Hangul, with no line break.
QString wordLine(qsizetype length)
{
    QString text;
    // The loop stops only after a whole word and its blank, so it can run past the length before
    // truncate() cuts it; the extra 40 has room for that.
    text.reserve(length + 40);
    for (int i = 0; text.size() < length; ++i) {
        // Every third word is Hangul, the others Latin: i = 0, 1, 2 give "a", "bb" and three
        // syllables. All are single UTF-16 units, so the final cut cannot split a character.
        if (i % 3 == 2)
            text += QString(i % 9 + 1, QChar(u'가' + i % 50));
        else
            text += QString(i % 30 + 1, QChar(u'a' + i % 26));
        text += u' ';
    }
    text.truncate(length);
    return text;
}

// Long lines of every kind next to the row limits: words, no spaces, CR LF and
// lone CRs, surrogate pairs and combining marks across them, Hangul, tabs.
QString awkwardText()
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += u"word"_s + QString::number(i) + u' ';
    text += u"\r\n"_s;
    // Lengths on both sides of the default 80 columns, ended by CR LF, by a lone CR that does not
    // end the line, and by a blank before the break.
    for (const int n : {78, 79, 80, 81})
        text += QString(n, u'q') + u"\r\n"_s + QString(n, u'r') + u"\r"_s + QString(40, u's') + u" \r\n"_s;
    for (int i = 0; i < 700; ++i)
        text += u"😀"_s;
    // 79 cells, then letters each followed by a mark: the first "e" takes cell 80, and its mark
    // has to stay in that row as unit 81.
    text += u"\r\n"_s + QString(79, u't');
    for (int i = 0; i < 600; ++i)
        text += u"e\u0301"_s;
    // Marks with no letter take no cells, so the width never ends their row; only the limit on a
    // row's length does.
    text += u"\r\n"_s + QString(2000, u'\u0301') + u"\r\n\ttab\t\tstops\t"_s;
    for (int i = 0; i < 400; ++i)
        text += u"한글 "_s;
    for (int i = 0; i < 200; ++i)
        text += u"가"_s;
    return text + u"\r\nlast line"_s;
}

} // namespace

class tst_TranscriptText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textRoundTrip_data();
    void textRoundTrip();
    void rowsWrapLikeWords_data();
    void rowsWrapLikeWords();
    void rowsDoNotDependOnChunking_data();
    void rowsDoNotDependOnChunking();
    void everyRowOfALongLineButItsLastIsFull_data();
    void everyRowOfALongLineButItsLastIsFull();
    void aLineIsLongPastItsCharactersNotItsLineEnd_data();
    void aLineIsLongPastItsCharactersNotItsLineEnd();
    void rowsShowWhatTheUserSees_data();
    void rowsShowWhatTheUserSees();
    void bound_data();
    void bound();
    void boundKeepsTheNewestText_data();
    void boundKeepsTheNewestText();
    void boundUnderFlood();
    void appendedTellsWhatStaysOfTheArrival_data();
    void appendedTellsWhatStaysOfTheArrival();
    void trimKeepsTheRowsThatStay();
    void trimsLeaveTheKeptTextWhereItIs();
    void copiesOfTheTextStayAsTheyWere();
    void copiedTextIsWhatTheUserSees_data();
    void copiedTextIsWhatTheUserSees();
    void wordsAndLines_data();
    void wordsAndLines();
    void offsetsInARowSkipCarriageReturns();
};

void tst_TranscriptText::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("lone CR") << u"a\rb"_s;
    QTest::newRow("CR LF") << u"a\r\nb\r\n"_s;
    QTest::newRow("CR CR LF") << u"a\r\r\nb"_s;
    QTest::newRow("LF CR") << u"a\n\rb"_s;
    QTest::newRow("ends with lone CR") << u"abc\r"_s;
    // The literal carries its length, so the NUL at its front does not end it.
    QTest::newRow("control characters") << u"\u0000\u0001\t\u000b\u000c\u001b\u007f end"_s;
    QTest::newRow("Hangul") << u"안녕하세요, 한글 채팅\r\n"_s;
    QTest::newRow("surrogate pairs") << u"😀 𝄞😀"_s;
}

void tst_TranscriptText::textRoundTrip()
{
    QFETCH(QString, text);

    TranscriptText set;
    set.setText(text);
    QCOMPARE(set.text(), text);
    QCOMPARE(set.length(), text.size());

    // One code unit at a time, splitting CR LF and surrogate pairs between appends.
    TranscriptText appended;
    for (const QChar &c : text)
        appended.append(QStringView(&c, 1));
    QCOMPARE(appended.text(), text);

    set.append(text);
    QCOMPARE(set.text(), QString(text + text));
}

void tst_TranscriptText::rowsWrapLikeWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("short line") << u"hello"_s << 10 << Rows{0};
    QTest::newRow("fits exactly") << u"aaa bbb ccc"_s << 7 << Rows{0, 8};
    QTest::newRow("word moves down whole") << u"aaa bbb ccc"_s << 6 << Rows{0, 4, 8};
    QTest::newRow("word longer than a row is cut") << u"abcdefghij"_s << 4 << Rows{0, 4, 8};
    QTest::newRow("Hangul: two cells, breaks between syllables") << u"가나다라마"_s << 4 << Rows{0, 2, 4};
    QTest::newRow("Hangul in an odd width") << u"가나다라마"_s << 5 << Rows{0, 2, 4};
    QTest::newRow("Latin then Hangul, no blank") << u"ab가"_s << 3 << Rows{0, 2};
    QTest::newRow("Hangul breaks past a mark or a lone CR between") << u"가\u0301가\r가"_s << 5 << Rows{0, 4};
    QTest::newRow("surrogate pairs stay whole") << u"😀😀😀"_s << 4 << Rows{0, 4};
    QTest::newRow("surrogate pair in a one-cell width") << u"a😀b"_s << 1 << Rows{0, 1, 3};
    QTest::newRow("combining marks stay with their letter") << u"e\u0301e\u0301e\u0301"_s << 2 << Rows{0, 4};
    QTest::newRow("CR LF ends the line") << u"abc\r\ndef"_s << 10 << Rows{0, 5};
    QTest::newRow("final line break: an empty last row") << u"abc\r\n"_s << 10 << Rows{0, 5};
    QTest::newRow("lone CR takes no room") << u"ab\rcd"_s << 3 << Rows{0, 4};
    QTest::newRow("blank at the edge hangs before CR LF") << u"abcd \r\nx"_s << 4 << Rows{0, 7};
    QTest::newRow("no row starts between CR and LF") << u"abcd\r\n"_s << 4 << Rows{0, 6};
    QTest::newRow("tab to the next stop") << u"ab\tc\td"_s << 9 << Rows{0, 5};
    QTest::newRow("control pictures take a cell") << u"\u0001\u0002\u0003"_s << 2 << Rows{0, 2};
    QTest::newRow("direction controls take a cell") << u"\u202Eab"_s << 2 << Rows{0, 2};
    QTest::newRow("marks alone fill a row only up to its length")
        << QString(TranscriptText::MaxRowLength + 5, u'\u0301') << 10 << Rows{0, TranscriptText::MaxRowLength};
}

void tst_TranscriptText::rowsWrapLikeWords()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(Rows, rows);

    TranscriptText model;
    // Set before the text, so the text is wrapped at this width as it comes in; the later width
    // changes wrap text the model already holds.
    model.setWrapWidth(columns);
    model.setText(text);
    QCOMPARE(rowStarts(model), rows);

    // The same rows for the same text after the width changed twice.
    model.setWrapWidth(columns + 7);
    model.setWrapWidth(columns);
    QCOMPARE(rowStarts(model), rows);
}

// One unit at a time splits every pair and every CR LF; the odd sizes 3 and 79 make the splits
// wander through the text.
void tst_TranscriptText::rowsDoNotDependOnChunking_data()
{
    QTest::addColumn<qsizetype>("chunk");
    QTest::newRow("1") << qsizetype(1);
    QTest::newRow("2") << qsizetype(2);
    QTest::newRow("3") << qsizetype(3);
    QTest::newRow("79") << qsizetype(79);
    QTest::newRow("4096") << qsizetype(4096);
}

// Until more text comes, the last row is provisional: a word at the end may grow and have to move
// down. Wrapping piece by piece must therefore end with the same rows as wrapping at once.
void tst_TranscriptText::rowsDoNotDependOnChunking()
{
    QFETCH(qsizetype, chunk);
    const QString text = awkwardText();
    TranscriptText whole;
    whole.setText(text);
    TranscriptText pieces;
    for (qsizetype i = 0; i < text.size(); i += chunk)
        pieces.append(QStringView(text).sliced(i, std::min(chunk, text.size() - i)));
    QCOMPARE(pieces.text(), text);
    QCOMPARE(rowStarts(pieces), rowStarts(whole));
    QString why;
    // Equal rows alone could be equally wrong, so the rows of the whole text are also held against
    // the wrapping rule.
    QVERIFY2(rowsAreFull(whole, &why), qPrintable(why));
}

void tst_TranscriptText::everyRowOfALongLineButItsLastIsFull_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qsizetype>("chunk");
    QTest::newRow("1,200 characters of words") << wordLine(1200) << qsizetype(0);
    QTest::newRow("a URL of 1,199 characters")
        << u"https://example.org/"_s + countingLine(1179) << qsizetype(0);
    QTest::newRow("16 MiB of words in 64 KiB arrivals") << wordLine(16 << 20) << qsizetype(65'536);
    QTest::newRow("16 MiB without a blank in one append") << countingLine(16 << 20) << qsizetype(0);
}

void tst_TranscriptText::everyRowOfALongLineButItsLastIsFull()
{
    QFETCH(QString, line);
    QFETCH(qsizetype, chunk);
    TranscriptText model;
    const QStringView all(line);
    // A chunk of 0 stands for the whole line in one append.
    const qsizetype step = chunk ? chunk : all.size();
    for (qsizetype i = 0; i < all.size(); i += step)
        model.append(all.sliced(i, std::min(step, all.size() - i)));
    QVERIFY(model.length() <= Max);
    // What is dropped comes off the front only: the model holds an unbroken tail of the line.
    QVERIFY(model.text() == all.right(model.length()));
    const std::vector<Row> rows = allRows(model);
    // Keeps the checks below from passing on next to nothing; 1,199 characters without a blank
    // make 15 rows of 80.
    QVERIFY(rows.size() > 10);
    QString why;
    QVERIFY2(rowsAreFull(model, &why), qPrintable(why));
    for (const Row &row : rows)
        QVERIFY(rowCells(model, row, false) <= model.wrapWidth());
    // A line this long is indexed by its rows, each a block of its own.
    QCOMPARE(model.blockCount(), static_cast<qsizetype>(rows.size()));
}

void tst_TranscriptText::aLineIsLongPastItsCharactersNotItsLineEnd_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<bool>("cutByRows");
    static_assert(TranscriptText::LongLine == 1024);
    for (const qsizetype length : {1023, 1024, 1025}) {
        for (const auto &[name, end] :
             {std::pair("CR LF", u"\r\n"_s), std::pair("LF", u"\n"_s), std::pair("a lone CR", u"\r"_s)}) {
            QTest::addRow("%lld characters and %s", static_cast<long long>(length), name)
                << qsizetype(length) << end << (length > TranscriptText::LongLine);
        }
    }
}

// The rows of a line at the long-line length are the same however it ends
// and however it arrives; only a line longer than LongLine characters is
// indexed by its rows, whatever its line end adds.
void tst_TranscriptText::aLineIsLongPastItsCharactersNotItsLineEnd()
{
    QFETCH(qsizetype, length);
    QFETCH(QString, lineEnd);
    QFETCH(bool, cutByRows);
    const QString line = countingLine(length);
    // A lone CR is the end of what has come so far; after a line feed the
    // next line begins.
    const bool lone = lineEnd == u"\r"_s;
    const QString text = line + lineEnd + (lone ? QString() : u"next"_s);
    constexpr qsizetype Columns = RowWrapper::DefaultColumns;
    const qsizetype lineRows = (length + Columns - 1) / Columns;

    // At once, before the line end, or between CR and LF.
    for (const qsizetype split : {text.size(), length, length + 1}) {
        TranscriptText model;
        model.append(QStringView(text).first(split));
        model.append(QStringView(text).sliced(split));
        const std::vector<Row> rows = allRows(model);
        QCOMPARE(static_cast<qsizetype>(rows.size()), lineRows + (lone ? 0 : 1));
        for (qsizetype i = 0; i + 1 < lineRows; ++i) {
            const Row row = rows[static_cast<std::size_t>(i)];
            QCOMPARE(row.start, i * Columns);
            QCOMPARE(model.rowText(row), line.sliced(i * Columns, Columns));
        }
        const Row last = rows[static_cast<std::size_t>(lineRows - 1)];
        const qsizetype lastStart = (lineRows - 1) * Columns;
        QCOMPARE(last.start, lastStart);
        QCOMPARE(last.end, length + lineEnd.size());
        QCOMPARE(model.rowText(last), line.sliced(lastStart));
        if (!lone)
            QCOMPARE(model.rowText(rows.back()), u"next"_s);
        const qsizetype lineBlocks = cutByRows ? lineRows : 1;
        QCOMPARE(model.blockCount(), lone ? lineBlocks : lineBlocks + 1);
    }
}

void tst_TranscriptText::rowsShowWhatTheUserSees_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lone CR takes no room") << u"ab\rcd"_s << u"abcd"_s;
    QTest::newRow("line break not shown") << u"one\r\n"_s << u"one"_s;
    QTest::newRow("CR CR LF is one line end") << u"one\r\r\n"_s << u"one"_s;
    QTest::newRow("C0 controls as pictures") << u"a\u0001b\u001bc\u000bd"_s << u"a\u2401b\u241bc\u240bd"_s;
    QTest::newRow("NUL as a picture") << u"a\u0000b"_s << u"a\u2400b"_s;
    QTest::newRow("DEL as a picture") << u"a\u007fb"_s << u"a\u2421b"_s;
    QTest::newRow("tab stays a tab") << u"a\tb"_s << u"a\tb"_s;
    QTest::newRow("override cannot turn a name around") << u"\u202Eexe.live"_s << u"\u2190exe.live"_s;
    QTest::newRow("every embedding, override and isolate visible")
        << u"\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069"_s
        << u"\u2192\u2190\u21e4\u2192\u2190\u2192\u2190\u2194\u21e4"_s;
    QTest::newRow("right-to-left text as it is") << u"שלום עולם"_s << u"שלום עולם"_s;
    QTest::newRow("marks of direction that reorder nothing stay")
        << u"a\u200Eb\u200Fc"_s << u"a\u200Eb\u200Fc"_s;
    QTest::newRow("a lone CR joins no halves of a pair") << QString::fromUtf16(u"a\xD83D\r\xDE00"
                                                                               u"b")
                                                         << u"a\uFFFD\uFFFDb"_s;
    QTest::newRow("a pair stays a pair") << u"a😀b"_s << u"a😀b"_s;
}

void tst_TranscriptText::rowsShowWhatTheUserSees()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    TranscriptText model;
    model.setText(text);
    // Only the first row is looked at; a text ending with a line break has an empty row after it.
    QCOMPARE(model.rowText(allRows(model).front()), shown);
}

void tst_TranscriptText::bound_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<qsizetype>("expectedLength");

    // 41943 lines of 100 fit; one more goes past, and only whole lines may stay.
    QTest::newRow("short lines: oldest whole lines dropped")
        << hundredCharLines(41'943) << hundredCharLines(1) << Kept / 100 * 100;
    // Rows of 80 from the line's start: the cut is the first row start at or
    // after the needed cut, 1,048,576 characters into the line.
    QTest::newRow("one huge line: cut at a row start")
        << u"old\r\n"_s << countingLine(Max) << Max - 80 * 13'108;
    QTest::newRow("append longer than the bound: surrogate pair at the cut stays whole")
        << QString() << QString(Max - Kept, u'x') + u"😀"_s + QString(Kept - 1, u'y') << Kept - 1;
    QTest::newRow("append longer than the bound: cut at CR LF keeps the LF out")
        << QString() << QString(Max - Kept, u'a') + u"\r\n"_s + QString(Kept - 1, u'b') << Kept - 1;
    QTest::newRow("only LF is the last character: not emptied")
        << QString() << QString(Max, u'z') + u"\r\n"_s << Kept;
    QTest::newRow("setText: the newest part of a huge line stays with the line after it")
        << QString(Max, u'a') + u"\r\nnewest"_s << QString() << Kept;
    // The cut looks for a line start a row past it at the most: one 1,500
    // characters on is out of reach, and the huge line is cut inside.
    QTest::newRow("a line start more than a row past the cut is not looked for")
        << QString() << QString(Max - Kept + 2000, u'a') + u"\r\n"_s + QString(Kept - 1501, u'b') << Kept;
}

void tst_TranscriptText::bound()
{
    QFETCH(QString, before);
    QFETCH(QString, appended);
    QFETCH(qsizetype, expectedLength);

    TranscriptText model;
    model.setText(before);
    // Built from the model's text, not from the input, because setText() may already have trimmed
    // it.
    const QString whole = model.text() + appended;
    model.append(appended);

    QCOMPARE(model.length(), expectedLength);
    QVERIFY(model.length() <= Kept);
    QVERIFY(model.text() == QStringView(whole).right(expectedLength));

    // Trims come in batches: the next small append is kept whole.
    model.append(u"after\r\n"_s);
    // "after" with CR LF is 7 characters, all of them added and none dropped in return.
    QCOMPARE(model.length(), expectedLength + 7);
    QVERIFY(model.text().endsWith(u"after\r\n"_s));
}

// However the stream is cut into appends, what stays is its newest part, no
// longer than the bound and no shorter than a trim keeps less a row, the
// same length within one trim step, and the bound is kept with the fewest
// trims. A trim is a trimmed() or a replaced().
void tst_TranscriptText::boundKeepsTheNewestText_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<qsizetype>("cut"); // the appends' length; 0: one append
    QTest::addColumn<int>("trims");     // -1: as many as the cut makes

    const QString giant = QString(2 * Max, u'g') + u"\r\nEND"_s;
    QTest::newRow("8 MiB line then END, one arrival") << giant << qsizetype(0) << 1;
    QTest::newRow("8 MiB line then END, two arrivals") << giant << 2 * Max << 1;
    QTest::newRow("8 MiB line then END, 1 MiB arrivals") << giant << qsizetype(1 << 20) << -1;
    QTest::newRow("a line exactly at the bound") << QString(Max, u'x') << qsizetype(0) << 0;
    QTest::newRow("a line one character over it") << QString(Max + 1, u'x') << qsizetype(0) << 1;
    QTest::newRow("a line one character over it, that character alone") << QString(Max + 1, u'x') << Max << 1;
    const QString lines = QString(62, u'-').append(u"\r\n"_s).repeated(Max / 64);
    QTest::newRow("exactly 4 Mi characters") << lines << qsizetype(64) << 0;
    QTest::newRow("4 Mi characters and one more") << lines + u'x' << qsizetype(64) << 1;
}

void tst_TranscriptText::boundKeepsTheNewestText()
{
    QFETCH(QString, stream);
    QFETCH(qsizetype, cut);
    QFETCH(int, trims);

    const auto appendInPieces = [&stream](TranscriptText &model, qsizetype length) {
        for (qsizetype at = 0; at < stream.size(); at += length)
            model.append(QStringView(stream).sliced(at, std::min(length, stream.size() - at)));
    };
    TranscriptText whole;
    whole.append(stream);
    TranscriptText pieces;
    QSignalSpy trimmed(&pieces, &TranscriptText::trimmed);
    QSignalSpy replaced(&pieces, &TranscriptText::replaced);
    appendInPieces(pieces, cut > 0 ? cut : stream.size());

    const qsizetype least = std::min(stream.size(), Kept - RowWrapper::MaxRowLength);
    for (const TranscriptText *model : {&whole, &pieces}) {
        QVERIFY(model->length() <= Max);
        QVERIFY(model->length() >= least);
        QVERIFY(model->text() == QStringView(stream).right(model->length()));
    }
    QVERIFY(std::abs(whole.length() - pieces.length()) <= Max - Kept); // one trim step
    if (trims >= 0)
        QCOMPARE(trimmed.count() + replaced.count(), trims);
}

// An arrival that the bound cuts into is told as what stays of it, at the
// end of the text: a row too long for any cut makes the model start over
// from the newest part, which may hold less than the whole arrival.
void tst_TranscriptText::appendedTellsWhatStaysOfTheArrival_data()
{
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("arrival");

    QTest::newRow("a trim at a line break") << qsizetype(16) << u"old\r\nline\r\n"_s << u"new line\r\n"_s;
    QTest::newRow("one row, the arrival kept whole") << qsizetype(16) << QString(10, u'x') << QString(8, u'y');
    QTest::newRow("one row, part of the arrival kept")
        << qsizetype(16) << QString(10, u'x') << QString(15, u'y');
}

void tst_TranscriptText::appendedTellsWhatStaysOfTheArrival()
{
    QFETCH(qsizetype, bound);
    QFETCH(QString, before);
    QFETCH(QString, arrival);

    TranscriptText model(bound);
    model.append(before);
    std::vector<std::pair<qsizetype, qsizetype>> told;
    connect(&model, &TranscriptText::appended, &model, [&](qsizetype position, qsizetype count) {
        QCOMPARE(position + count, model.length());
        told.emplace_back(position, count);
    });
    model.append(arrival);

    QVERIFY(model.length() <= bound);
    QVERIFY(QString(before + arrival).endsWith(model.text()));
    QCOMPARE(told.size(), std::size_t{1});
    const auto [position, count] = told.front();
    QVERIFY(position >= 0);
    QCOMPARE(model.text().sliced(position), QStringView(arrival).right(count));
}

void tst_TranscriptText::boundUnderFlood()
{
    // 64-character lines, each starting with the only 'L' in it.
    TranscriptText model;
    QSignalSpy trims(&model, &TranscriptText::trimmed);
    QString line;
    for (int i = 0; i < 100'000; ++i) {
        // 1 + 8 + 53 + 2 = 64 characters; an "L" at the front of the text later proves that the
        // cut fell on a line start.
        line = u'L' + QString::number(i).rightJustified(8, u'0') + QString(53, u'-') + u"\r\n"_s;
        model.append(line);
        QVERIFY(model.length() <= Max);
    }
    // Moving the cut on to a line start costs less than one line, so the text is never more than
    // that below the kept length.
    QVERIFY(model.length() >= Kept - 64);
    QCOMPARE(model.text().front(), QChar(u'L'));
    QVERIFY(model.text().endsWith(line));
    QVERIFY(trims.count() >= 2);
    // Origin and length together are everything ever received: 6,400,000 characters.
    QCOMPARE(model.origin(), qsizetype(100'000) * 64 - model.length());
}

// The blocks after a trim (the rows of a long line) are exactly those that
// were there, in stream positions; nothing is wrapped again.
void tst_TranscriptText::trimKeepsTheRowsThatStay()
{
    // One start is a single line whose blocks are its rows, the other has short lines; both are so
    // close to the bound that the append forces a trim.
    for (const QString &start : {wordLine(Max - 10), hundredCharLines(41'943)}) {
        TranscriptText model;
        model.setText(start);
        const Rows before = streamBlockStarts(model);
        QSignalSpy trims(&model, &TranscriptText::trimmed);
        model.append(u"1234567890 and more, past the bound\r\n"_s);
        QCOMPARE(trims.count(), 1);
        const Rows after = streamBlockStarts(model);
        // The signal carries the new origin first, then the number of blocks dropped from the
        // front.
        const auto droppedBlocks = trims.first().at(1).value<qsizetype>();
        QCOMPARE(trims.first().at(0).value<qsizetype>(), model.origin());
        QVERIFY(droppedBlocks > 0);
        // All but the block that was open at the end and what came after it.
        const Rows kept(before.begin() + droppedBlocks, before.end() - 1);
        QVERIFY(std::equal(kept.begin(), kept.end(), after.begin()));
        // The first block starts the kept text, so the trim cut between blocks and not inside one.
        QCOMPARE(model.blockStart(0), 0);
    }
}

// A trim moves only the start of the text on; the text moves to the front
// of its storage only when the room behind it runs out, seldom in a flood.
void tst_TranscriptText::trimsLeaveTheKeptTextWhereItIs()
{
    TranscriptText model(4096);
    QSignalSpy trims(&model, &TranscriptText::trimmed);
    const QString line = QString(62, u'-') + u"\r\n"_s;
    int moves = 0;
    for (int i = 0; i < 3000; ++i) {
        const qsizetype trimsBefore = trims.count();
        const char16_t *const before = model.text().utf16();
        model.append(line);
        const qsizetype cut = trims.count() > trimsBefore ? trims.last().at(0).value<qsizetype>() : 0;
        if (i > 0 && model.text().utf16() != before + cut)
            ++moves;
    }
    QVERIFY(trims.count() >= 100);
    QVERIFY2(moves >= 1 && moves * 4 <= trims.count(),
             qPrintable(u"%1 moves in %2 trims"_s.arg(moves).arg(trims.count())));
}

// Whoever keeps the text keeps a copy of its own: the text a replace
// dropped, a copy, a selection taken before a flood stay as they were while
// the storage is written over and moved.
void tst_TranscriptText::copiesOfTheTextStayAsTheyWere()
{
    TranscriptText model(4096);
    model.setText(u"first line\r\n"_s);
    const QString copy = model.text().toString();
    QString previous;
    connect(&model, &TranscriptText::aboutToBeReplaced, &model,
            [&previous, &model] { previous = model.text().toString(); });
    model.setText(u"second\r\n"_s);
    QCOMPARE(previous, u"first line\r\n"_s);
    model.setSelection(0, 6);
    const QString selected = model.selectedText();
    const QString line = QString(62, u'-') + u"\r\n"_s;
    for (int i = 0; i < 1000; ++i)
        model.append(line);
    QVERIFY(model.origin() > 0);
    QCOMPARE(copy, u"first line\r\n"_s);
    QCOMPARE(previous, u"first line\r\n"_s);
    QCOMPARE(selected, u"second"_s);
}

void tst_TranscriptText::copiedTextIsWhatTheUserSees_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("copied");
    QTest::newRow("CR LF as LF") << u"one\r\ntwo\r\n"_s << u"one\ntwo\n"_s;
    QTest::newRow("lone CR left out") << u"a\rb\r"_s << u"ab"_s;
    QTest::newRow("CR CR LF as one LF") << u"a\r\r\nb"_s << u"a\nb"_s;
    QTest::newRow("controls as their pictures, tab as it is")
        << u"\u0000\u0001\t\u001b[31m\u0007\u007f"_s << u"\u2400\u2401\t\u241b[31m\u2407\u2421"_s;
    QTest::newRow("direction controls as their arrows")
        << u"\u202Aa\u202Bb\u202Dc\u202Ed\u202C\u2066\u2067\u2068\u2069"_s
        << u"\u2192a\u2190b\u2192c\u2190d\u21E4\u2192\u2190\u2194\u21E4"_s;
    QTest::newRow("Hangul and pairs") << u"한글 😀"_s << u"한글 😀"_s;
}

void tst_TranscriptText::copiedTextIsWhatTheUserSees()
{
    QFETCH(QString, text);
    QFETCH(QString, copied);
    TranscriptText model;
    model.setText(QString(u"before"_s + text + u"after"_s));
    // "before" has 6 characters, so the range covers just the sample. Ranges count stored units,
    // not copied ones: "one", "two" with their CR LFs are 10 units and copy as 8.
    QCOMPARE(model.copiedText(6, 6 + text.size()), copied);
    // A range reaching past both ends is cut to the text.
    QCOMPARE(model.copiedText(-5, 1'000), u"before"_s + copied + u"after"_s);
    model.setSelection(6, 6 + text.size());
    QCOMPARE(model.selectedText(), copied);
}

void tst_TranscriptText::wordsAndLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("line");
    const QString chat = u"first line\r\nsay 안녕하세요, friend_1!\r\nlast"_s;
    QTest::newRow("Latin word") << chat << qsizetype(2) << u"first"_s << u"first line"_s;
    QTest::newRow("Hangul word") << chat << qsizetype(17) << u"안녕하세요"_s << u"say 안녕하세요, friend_1!"_s;
    QTest::newRow("word with digit and underscore")
        << chat << qsizetype(26) << u"friend_1"_s << u"say 안녕하세요, friend_1!"_s;
    QTest::newRow("blank") << chat << qsizetype(5) << u" "_s << u"first line"_s;
    QTest::newRow("last line without a break") << chat << qsizetype(38) << u"last"_s << u"last"_s;
    QTest::newRow("on the line break") << chat << qsizetype(10) << QString() << u"first line"_s;
}

void tst_TranscriptText::wordsAndLines()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, position);
    QFETCH(QString, word);
    QFETCH(QString, line);
    TranscriptText model;
    model.setText(text);
    const auto [wordStart, wordEnd] = model.wordAt(position);
    QCOMPARE(text.mid(wordStart, wordEnd - wordStart), word);
    const auto [lineStart, lineEnd] = model.lineAt(position);
    QCOMPARE(text.mid(lineStart, lineEnd - lineStart), line);
}

void tst_TranscriptText::offsetsInARowSkipCarriageReturns()
{
    TranscriptText model;
    model.setText(u"ab\rcd\r\nnext"_s);
    const std::vector<Row> rows = allRows(model);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(model.rowText(rows[0]), u"abcd"_s);
    // The CR at 2 is stored but not shown, so shown offset 2, the "c", is position 3.
    const Rows expected{0, 1, 3, 4};
    for (qsizetype offset = 0; offset < 4; ++offset) {
        QCOMPARE(model.positionInRow(rows[0], offset), expected[std::size_t(offset)]);
        QCOMPARE(model.offsetInRow(rows[0], expected[std::size_t(offset)]), offset);
    }
    // Past the shown text: before the line break, not behind it.
    QCOMPARE(model.positionInRow(rows[0], 99), qsizetype(5));
    // The last row has no break to stop before, so it runs to the text's end, 11. That position
    // belongs to the last block, not to one behind it.
    QCOMPARE(model.positionInRow(rows[1], 99), qsizetype(11));
    QCOMPARE(model.blockOf(model.length()), qsizetype(1));
}

// Wrapping counts cells and not font widths, so no GUI application is needed.
QTEST_GUILESS_MAIN(tst_TranscriptText)
#include "tst_transcripttext.moc"
