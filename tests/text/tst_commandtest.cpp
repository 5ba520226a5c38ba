/*
 * Checks MatchesCommand as a table: one slot fills rows of text, word and expected result, and the
 * slot of the same name without _data runs once for each row. A match needs the whole text, less
 * the spaces around it, to equal the word in any letter case. The rows that must fail pin down
 * what counts as a space and that part of a word is not enough.
 */
#include "CommandTest.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_CommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesOnlyTheWordInAnyCaseBetweenSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("matches");
        const QString cls = ClearCommand.toString();
        const QString x = CloseOrder.toString();
        QTest::newRow("clear command") << u"/CLS"_s << cls << true;
        QTest::newRow("lower case") << u"/cls"_s << cls << true;
        QTest::newRow("mixed case") << u"/Cls"_s << cls << true;
        QTest::newRow("spaces around") << u"  /cls "_s << cls << true;
        QTest::newRow("close order") << u"/X"_s << x << true;
        QTest::newRow("close order, lower case, spaces") << u" /x  "_s << x << true;
        // 524,288 spaces on either side, over a million characters around a short word.
        QTest::newRow("a megabyte of spaces around")
            << QString(1 << 19, u' ') + x + QString(1 << 19, u' ') << x << true;
        // Just U+0020 may surround the word. QString::trimmed() would also take tabs, line ends,
        // U+3000 and U+00A0, and this row and the five after it would then match.
        QTest::newRow("tab behind") << u"/CLS\t"_s << cls << false;
        QTest::newRow("tab before") << u"\t/X"_s << x << false;
        QTest::newRow("CR LF behind") << u"/X\r\n"_s << x << false;
        QTest::newRow("LF behind") << u"/X\n"_s << x << false;
        QTest::newRow("ideographic space before") << u"\u3000/X"_s << x << false;
        QTest::newRow("no-break space behind") << u"/X\u00A0"_s << x << false;
        QTest::newRow("a further word") << u"/CLS now"_s << cls << false;
        QTest::newRow("the command twice") << u"/CLS /CLS"_s << cls << false;
        QTest::newRow("space inside") << u"/ X"_s << x << false;
        QTest::newRow("text before") << u"a/X"_s << x << false;
        QTest::newRow("prefix of the word") << u"/CL"_s << cls << false;
        QTest::newRow("word and one letter more") << u"/XX"_s << x << false;
        QTest::newRow("the other word") << u"/X"_s << cls << false;
        QTest::newRow("slash only") << u"/"_s << x << false;
        // With no word left, the answer must be false.
        QTest::newRow("empty") << QString() << x << false;
        QTest::newRow("spaces only") << u"   "_s << x << false;
        // U+FF0F and U+FF38 differ from / and X by more than letter case.
        QTest::newRow("full-width letters") << u"／Ｘ"_s << x << false;
    }
    void matchesOnlyTheWordInAnyCaseBetweenSpaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QFETCH(bool, matches);
        QCOMPARE(MatchesCommand(text, word), matches);
    }
};

QTEST_APPLESS_MAIN(tst_CommandTest)
#include "tst_commandtest.moc"
