#include "Cp949Encoder.h"
#include "Cp949StreamDecoder.h"
#include "DecodedInPieces.h"
#include "PythonScript.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Python's cp949 codec, an implementation of its own, is the reference.
// Bytes in, UTF-16 text out (or the other way round).
QString pythonDecoded(const QByteArray &bytes)
{
    const QByteArray utf16 = runPython(u"import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                                       ".decode('cp949', 'replace').encode('utf-16-le'))"_s,
                                       bytes);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2);
}

QByteArray pythonEncoded(const QString &text)
{
    return runPython(u"import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                     ".decode('utf-16-le', 'surrogatepass').encode('cp949', 'replace'))"_s,
                     QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
}

// Bytes of every kind that matters to the code page: ASCII (trail bytes
// among them), lead bytes of both halves, bytes that are never valid.
QByteArray randomStream(quint32 seed, qsizetype size)
{
    const QByteArray kinds[] = {"A",    "z",    " ",    "\x81", "\xa0", "\xa1", "\xb0", "\xc6", "\xc7",
                                "\xc8", "\xc9", "\xfd", "\xfe", "\xff", "\x80", "\x41", "\x5b"};
    QRandomGenerator random(seed);
    QByteArray bytes;
    while (bytes.size() < size) {
        if (random.bounded(2) == 0)
            bytes += kinds[random.bounded(int(std::size(kinds)))];
        else
            bytes += char(random.bounded(256));
    }
    return bytes;
}

} // namespace

class tst_Cp949StreamDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(Cp949StreamDecoder().isValid(), "glibc has no CP949 conversion"); }

    // Byte strings from Python's cp949 codec: "똠" is an extended syllable
    // whose trail byte is the ASCII letter c.
    void textSplitAnywhereComesOutWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("greeting") << QByteArray::fromHex("bec8b3e7c7cfbcbcbfe42c20bfa9b7afbad0210d0a")
                                  << u"안녕하세요, 여러분!\r\n"_s;
        QTest::newRow("extended syllables") << QByteArray::fromHex("8c63b9e6b0a2c7cf") << u"똠방각하"_s;
        QTest::newRow("symbols and hanja") << QByteArray::fromHex("a2e6f9d3edae") << u"€漢字"_s;
    }
    void textSplitAnywhereComesOutWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        for (qsizetype first = 0; first <= bytes.size(); ++first) {
            for (qsizetype second = first; second <= bytes.size(); ++second) {
                QVERIFY2(decodedInPieces<Cp949StreamDecoder>(bytes, {first, second}) == text,
                         qPrintable(u"cut at %1 and %2"_s.arg(first).arg(second)));
            }
        }
    }

    void aLeadByteWaitsForItsTrail()
    {
        Cp949StreamDecoder decoder;
        QCOMPARE(decoder.decode("ab\xb0"), u"ab"_s);
        QVERIFY(decoder.holdsPartialCharacter());
        QCOMPARE(decoder.heldByteCount(), 1);
        QCOMPARE(decoder.decode("\xa1"
                                "c"),
                 u"가c"_s);
        QVERIFY(!decoder.holdsPartialCharacter());
        QCOMPARE(decoder.brokenCarryOver(), 0);

        QCOMPARE(decoder.decode("\xb0"), QString());
        QCOMPARE(decoder.finish(), u"\uFFFD"_s); // cut off by the end of the stream
        QVERIFY(!decoder.holdsPartialCharacter());

        QCOMPARE(decoder.decode("\xb0"), QString());
        decoder.reset(); // a new stream does not complete the old character
        QCOMPARE(decoder.decode("\xa1"), QString());
        QCOMPARE(decoder.finish(), u"\uFFFD"_s);
    }

    // What the held-back lead byte becomes once the next piece is there.
    void brokenCarryOverCountsOnlyTheHeldByte_data()
    {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("broken");
        QTest::newRow("trail completes it") << QByteArray("\xa1!") << u"가!"_s << qsizetype(0);
        QTest::newRow("space cannot follow a lead") << QByteArray(" !") << u"\uFFFD !"_s << qsizetype(1);
        QTest::newRow("new piece starts with a bad byte")
            << QByteArray("\xff") << u"\uFFFD\uFFFD"_s << qsizetype(1);
    }
    void brokenCarryOverCountsOnlyTheHeldByte()
    {
        QFETCH(QByteArray, next);
        QFETCH(QString, text);
        QFETCH(qsizetype, broken);
        Cp949StreamDecoder decoder;
        QCOMPARE(decoder.decode("\xbf\xa9\xb0"), u"여"_s);
        QCOMPARE(decoder.brokenCarryOver(), 0);
        QCOMPARE(decoder.decode(next), text);
        QCOMPARE(decoder.brokenCarryOver(), broken);
        QCOMPARE(decoder.decode("x"), u"x"_s);
        QCOMPARE(decoder.brokenCarryOver(), 0);
    }

    // Each row sits between "(" and ")", which are no trail bytes. Results
    // are Python's: one U+FFFD per byte that starts no character, and the
    // byte after it read afresh.
    void invalidBytesAsPythonDecodesThem_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("text");
        QTest::newRow("0x80") << QByteArray("\x80") << u"\uFFFD"_s;
        QTest::newRow("0xFF") << QByteArray("\xff") << u"\uFFFD"_s;
        QTest::newRow("lead before a space") << QByteArray("\x81 ") << u"\uFFFD "_s;
        QTest::newRow("user-defined area") << QByteArray("\xc9\xa1\x41") << u"\uFFFD좥"_s;
        QTest::newRow("user-defined lead at the end") << QByteArray("\xfe") << u"\uFFFD"_s;
        QTest::newRow("lead before the closing bracket") << QByteArray("\xb0") << u"\uFFFD)"_s;
        // A pair of the right shape that names no character; glibc's iconv
        // steps over the whole pair before it reports it.
        QTest::newRow("unassigned pair") << QByteArray("\xa2\xe8") << u"\uFFFD\uFFFD"_s;
        QTest::newRow("unassigned pair before a character") << QByteArray("\xa2\xe8\xcf") << u"\uFFFD\u7897"_s;
    }
    void invalidBytesAsPythonDecodesThem()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, text);
        const QByteArray bytes = "(" + bad + ")";
        const QString expected = u"("_s + text + (text.endsWith(u')') ? u""_s : u")"_s);
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            QVERIFY2(decodedInPieces<Cp949StreamDecoder>(bytes, {cut}) == expected,
                     qPrintable(u"cut at %1"_s.arg(cut)));
    }

    // Seeded random streams of the bytes that matter, decoded whole and cut
    // at random places, against Python's codec on the whole stream.
    void matchesPythonsCodec()
    {
        QRandomGenerator random(949);
        for (quint32 seed = 1; seed <= 4; ++seed) {
            const QByteArray bytes = randomStream(seed, 16 * 1024);
            const QString reference = pythonDecoded(bytes);
            QVERIFY2(!reference.isEmpty(), "python3 gave no text");
            QCOMPARE(decodedInPieces<Cp949StreamDecoder>(bytes, {}), reference);
            QList<qsizetype> cuts;
            for (qsizetype at = 0; at < bytes.size(); at += random.bounded(1, 7))
                cuts.append(at);
            QCOMPARE(decodedInPieces<Cp949StreamDecoder>(bytes, cuts), reference);
        }
    }

    void encodesAsPythonDoesAndMarksWhatItLacks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Hangul and ASCII")
            << u"반갑습니다 :)"_s << QByteArray::fromHex("b9ddb0a9bdc0b4cfb4d9203a29");
        QTest::newRow("emoji, accented letter, lone surrogate")
            << u"가😀é€漢字"_s + QChar(0xD800) + u"x"_s << QByteArray::fromHex("b0a13f3fa2e6f9d3edae3f78");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void encodesAsPythonDoesAndMarksWhatItLacks()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Cp949Encoder().encode(text), bytes);
    }

    // Every character of the Basic Multilingual Plane, lone surrogates and
    // a few beyond it, encoded in one go.
    void encodesEveryCharacterAsPythonDoes()
    {
        QString text;
        for (char32_t c = 1; c <= 0xFFFF; ++c)
            text += QChar(char16_t(c));
        text += u"😀𝄞"_s;
        QCOMPARE(Cp949Encoder().encode(text), pythonEncoded(text));
    }
};

QTEST_APPLESS_MAIN(tst_Cp949StreamDecoder)
#include "tst_cp949streamdecoder.moc"
