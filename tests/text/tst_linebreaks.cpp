/*
 * Checks the in-place rewriting that puts a CR before each LF lacking one and leaves every other
 * CR alone. A table of chosen texts names the cases, and an exhaustive run over short texts
 * compares the result with two plain replacements.
 */
#include "LineBreaks.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_LineBreaks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyLfGetsItsCr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("LF") << u"\n"_s << u"\r\n"_s;
        QTest::newRow("CR LF") << u"\r\n"_s << u"\r\n"_s;
        QTest::newRow("lone CR") << u"\r"_s << u"\r"_s;
        QTest::newRow("CR CR LF") << u"\r\r\n"_s << u"\r\r\n"_s;
        QTest::newRow("LF CR") << u"\n\r"_s << u"\r\n\r"_s;
        QTest::newRow("CR LF LF") << u"\r\n\n"_s << u"\r\n\r\n"_s;
        QTest::newRow("LF LF") << u"\n\n"_s << u"\r\n\r\n"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no breaks") << u"abc"_s << u"abc"_s;
        QTest::newRow("mixed, with text") << u"a\nb\r\nc\rd\n"_s << u"a\r\nb\r\nc\rd\r\n"_s;
        QTest::newRow("LF first and last") << u"\nHangul 한글\n"_s << u"\r\nHangul 한글\r\n"_s;
        // The blank parts the CR from the LF, so the LF still gets a CR of its own.
        QTest::newRow("tab, CR not stripped") << u"\t\r \n"_s << u"\t\r \r\n"_s;
    }
    void everyLfGetsItsCr()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        NormaliseLineBreaks(text);
        QCOMPARE(text, normalised);
    }

    // The one pass must equal the two plain replacements it stands for, for
    // every text of up to seven characters made of CR, LF and a letter.
    void equalsReplacingCrLfByLfThenLfByCrLf()
    {
        // Three letters over lengths 0 to 7 make 1 + 3 + ... + 2,187 = 3,280 texts.
        const QChar alphabet[] = {u'\r', u'\n', u'a'};
        for (int length = 0; length <= 7; ++length) {
            int combinations = 1;
            for (int i = 0; i < length; ++i)
                combinations *= 3;
            for (int n = 0; n < combinations; ++n) {
                QString text;
                // Reads n as base-3 digits, lowest first: n = 5 at length 2 gives digits 2 and 1,
                // the text "a\n".
                for (int i = 0, rest = n; i < length; ++i, rest /= 3)
                    text += alphabet[rest % 3];
                QString expected = text;
                // The order matters: with every CR LF first reduced to LF, the second step cannot
                // double a CR.
                expected.replace(u"\r\n"_s, u"\n"_s).replace(u"\n"_s, u"\r\n"_s);
                QString actual = text;
                NormaliseLineBreaks(actual);
                QCOMPARE(actual, expected);
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_LineBreaks)
#include "tst_linebreaks.moc"
