#include "WireTextCodec.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Encoding = WireTextCodec::Encoding;

// Code page 949 bytes, from Python's cp949 codec.
const QByteArray GreetingCp949 = QByteArray::fromHex("bec8b3e7c7cfbcbcbfe42c20bfa9b7afbad0210d0a");
const QString Greeting = u"안녕하세요, 여러분!\r\n"_s;
const QByteArray GaCp949 = "\xb0\xa1"; // 가
const QByteArray NaCp949 = "\xb3\xaa"; // 나

} // namespace

Q_DECLARE_METATYPE(Encoding)

// How a connection's encoding is told from what the server sends.
class tst_WireTextCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The pieces arrive one after the other on a new connection; the text is
    // all of them, and the encoding where they leave it.
    void encodingFollowsTheServer_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<bool>("settled");

        QTest::newRow("code page 949 greeting switches, itself decoded so")
            << QList<QByteArray>{GreetingCp949} << Greeting << Encoding::Cp949 << true;
        QTest::newRow("two syllables among ASCII switch")
            << QList<QByteArray>{"hi " + GaCp949 + " and " + NaCp949} << u"hi 가 and 나"_s
            << Encoding::Cp949 << true;
        QTest::newRow("switching piece ends on a lead byte")
            << QList<QByteArray>{GreetingCp949.first(7), GreetingCp949.sliced(7)} << Greeting
            << Encoding::Cp949 << true;
        // C7 could start a two-byte UTF-8 character, so it waits as one; with
        // the next piece it is 하 in code page 949.
        QTest::newRow("lead held as a UTF-8 start, completed in code page 949")
            << QList<QByteArray>{"hi \xc7", "\xcf" + NaCp949 + "\xb4\xd9"} << u"hi 하나다"_s
            << Encoding::Cp949 << true;
        QTest::newRow("UTF-8 Hangul settles on UTF-8")
            << QList<QByteArray>{u"안녕"_s.toUtf8(), GreetingCp949}
            << u"안녕"_s + QString::fromUtf8(GreetingCp949) << Encoding::Utf8 << true;
        QTest::newRow("UTF-8 character split between pieces settles")
            << QList<QByteArray>{"a\xea\xb0", "\x80" "b", GaCp949 + NaCp949}
            << u"a가b"_s + QString::fromUtf8(GaCp949 + NaCp949) << Encoding::Utf8 << true;
        QTest::newRow("valid UTF-8 that is also code page 949 is UTF-8")
            << QList<QByteArray>{"\xc2\xa1\xc2\xa2"} << u"¡¢"_s << Encoding::Utf8 << true;
        QTest::newRow("ASCII settles nothing; code page 949 later switches")
            << QList<QByteArray>{"hello ", GaCp949 + NaCp949} << u"hello 가나"_s << Encoding::Cp949 << true;
        QTest::newRow("a lone syllable does not switch")
            << QList<QByteArray>{GaCp949} << u"\uFFFD\uFFFD"_s << Encoding::Utf8 << false;
        QTest::newRow("two syllables with a stray byte do not switch")
            << QList<QByteArray>{GaCp949 + NaCp949 + "\x80"} << QString(5, QChar::ReplacementCharacter)
            << Encoding::Utf8 << false;
        QTest::newRow("syllables split over two pieces, one each, do not switch")
            << QList<QByteArray>{GaCp949, NaCp949} << QString(4, QChar::ReplacementCharacter)
            << Encoding::Utf8 << false;
        QTest::newRow("hanja and symbols are no Hangul")
            << QList<QByteArray>{QByteArray::fromHex("a2e6f9d3edae")}
            << QString::fromUtf8(QByteArray::fromHex("a2e6f9d3edae")) << Encoding::Utf8 << false;
    }
    void encodingFollowsTheServer()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, text);
        QFETCH(Encoding, encoding);
        QFETCH(bool, settled);
        WireTextCodec codec;
        QString decoded;
        for (const QByteArray &piece : pieces)
            decoded += codec.decode(piece);
        QCOMPARE(codec.encoding(), encoding);
        QCOMPARE(codec.isSettled(), settled);
        QCOMPARE(decoded + codec.finish(), text);
    }

    void bothDirectionsFollowAndTheNextConnectionStartsOver()
    {
        WireTextCodec codec;
        QCOMPARE(codec.encode(u"가"_s), u"가"_s.toUtf8());
        QCOMPARE(codec.decode(GreetingCp949), Greeting);
        QCOMPARE(codec.encode(u"반갑습니다 😀"_s), QByteArray::fromHex("b9ddb0a9bdc0b4cfb4d9203f"));

        codec.reset();
        QCOMPARE(codec.encoding(), Encoding::Utf8);
        QVERIFY(!codec.isSettled());
        QCOMPARE(codec.encode(u"가"_s), u"가"_s.toUtf8());
        QCOMPARE(codec.decode(u"안녕하세요"_s.toUtf8()), u"안녕하세요"_s);
    }

    // In code page 949 the socket's questions about a held character are
    // answered for that encoding.
    void heldCharacterInCodePage949()
    {
        WireTextCodec codec;
        QCOMPARE(codec.decode(GreetingCp949.first(5)), u"안녕"_s); // and the lead byte of 하
        QVERIFY(codec.holdsPartialCharacter());
        QCOMPARE(codec.heldByteCount(), 1);
        QCOMPARE(codec.decode("/X"), u"\uFFFD/X"_s);
        QCOMPARE(codec.brokenCarryOver(), 1);
        QCOMPARE(codec.decode(GaCp949.first(1)), QString());
        QCOMPARE(codec.decode(GaCp949.sliced(1)), u"가"_s);
        QCOMPARE(codec.brokenCarryOver(), 0);
        QCOMPARE(codec.decode(GaCp949.first(1)), QString());
        QCOMPARE(codec.finish(), u"\uFFFD"_s);
        QVERIFY(!codec.holdsPartialCharacter());
    }

    // Random bytes in pieces as a network would cut them: a connection
    // settled on UTF-8 stays so, and one still watching is not switched.
    void noiseSwitchesNothing_data()
    {
        QTest::addColumn<bool>("settledFirst");
        QTest::newRow("settled on UTF-8") << true;
        QTest::newRow("still watching") << false;
    }
    void noiseSwitchesNothing()
    {
        QFETCH(bool, settledFirst);
        QRandomGenerator random(12);
        WireTextCodec codec;
        if (settledFirst)
            QCOMPARE(codec.decode(u"안녕"_s.toUtf8()), u"안녕"_s);
        for (int piece = 0; piece < 2000; ++piece) {
            QByteArray noise(256 + random.bounded(1024), Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            const QString text = codec.decode(noise);
            QCOMPARE(codec.encoding(), Encoding::Utf8);
            QVERIFY(text.contains(QChar::ReplacementCharacter));
        }
        QCOMPARE(codec.isSettled(), settledFirst);
    }
};

QTEST_APPLESS_MAIN(tst_WireTextCodec)
#include "tst_wiretextcodec.moc"
