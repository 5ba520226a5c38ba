/*
 * Feeds PortFromText a table of texts and checks each result against the number the row expects,
 * or against a marker meaning no result. Qt Test pairs the two slots by name: the one ending in
 * _data fills the table, and the other then runs once per row and fetches both columns. Accepted
 * rows span -32768 to 65535, the signed and unsigned 16-bit ranges taken together, so a result
 * here is not yet a usable port.
 */
#include "PortText.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

class tst_PortText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsOrRejects_data()
    {
        // This lies far below -32768, the lowest number a row accepts, so it cannot clash with a
        // real result. The test slot spells out the same limit again, so change both together.
        constexpr qint32 Rejected = std::numeric_limits<qint32>::min();
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint32>("port"); // Rejected: no port at all

        QTest::newRow("default") << u"8040"_s << 8040;
        QTest::newRow("blanks around") << u" 8040 "_s << 8040;
        QTest::newRow("tab around") << u"\t8040\t"_s << 8040;
        QTest::newRow("plus sign") << u"+8040"_s << 8040;
        QTest::newRow("leading zeros") << u"008040"_s << 8040;
        QTest::newRow("largest 16-bit signed") << u"32767"_s << 32767;
        QTest::newRow("above 16-bit signed") << u"40000"_s << 40000;
        QTest::newRow("largest TCP port") << u"65535"_s << 65535;
        QTest::newRow("zero, for the socket to refuse") << u"0"_s << 0;
        QTest::newRow("minus one, for the socket to refuse") << u"-1"_s << -1;
        QTest::newRow("lowest 16-bit signed") << u"-32768"_s << -32768;

        QTest::newRow("past the TCP range") << u"65536"_s << Rejected;
        QTest::newRow("below 16-bit signed") << u"-32769"_s << Rejected;
        QTest::newRow("huge, no overflow") << u"99999999999999999999999"_s << Rejected;
        QTest::newRow("empty") << QString() << Rejected;
        QTest::newRow("blanks only") << u"   "_s << Rejected;
        QTest::newRow("sign only") << u"-"_s << Rejected;
        QTest::newRow("letters") << u"abc"_s << Rejected;
        QTest::newRow("digits then letters") << u"80a"_s << Rejected;
        QTest::newRow("fraction") << u"80.5"_s << Rejected;
        QTest::newRow("blank inside") << u"80 40"_s << Rejected;
        QTest::newRow("two signs") << u"+-80"_s << Rejected;
        QTest::newRow("hexadecimal") << u"0x1F68"_s << Rejected;
        // These digits, like those of the next two rows, spell 8040, so a converter that took
        // other Unicode digits would return 8040 and fail.
        QTest::newRow("full-width digits") << u"８０４０"_s << Rejected;
        QTest::newRow("Arabic-Indic digits") << u"\u0668\u0660\u0664\u0660"_s << Rejected;
        QTest::newRow("superscript digits") << u"\u2078\u2070\u2074\u2070"_s << Rejected;
        QTest::newRow("huge negative, no overflow") << u"-99999999999999999999999"_s << Rejected;
        QTest::newRow("blank between sign and digits") << u"- 1"_s << Rejected;
        QTest::newRow("exponent") << u"8e3"_s << Rejected;
        QTest::newRow("NUL behind") << u"8040"_s + QChar(u'\0') << Rejected;
        QTest::newRow("line break inside") << u"80\n40"_s << Rejected;
        QTest::newRow("line break around") << u"\n8040\r\n"_s << 8040;
        QTest::newRow("ideographic spaces around") << u"\u30008040\u3000"_s << 8040;
    }
    void convertsOrRejects()
    {
        QFETCH(QString, text);
        QFETCH(qint32, port);
        const std::optional<qint32> converted = PortFromText(text);
        if (port == std::numeric_limits<qint32>::min()) {
            // On success the optional is empty, so value_or keeps the message expression valid.
            QVERIFY2(!converted, qPrintable(QString::number(converted.value_or(0))));
        } else {
            // QVERIFY leaves the slot on an empty optional, which protects the dereference below.
            QVERIFY(converted);
            QCOMPARE(*converted, port);
        }
    }
};

QTEST_GUILESS_MAIN(tst_PortText)
#include "tst_porttext.moc"
