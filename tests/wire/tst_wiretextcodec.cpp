#include "WireTextCodec.h"

#include "Cp949StreamDecoder.h"
#include "Utf8Sequences.h"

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

struct Delivery
{
    QString text;
    Encoding encoding = Encoding::Utf8;
    bool settled = false;
    qint64 decidingByte = -1;
};

// The stream fed to a new connection's codec in pieces of the given
// lengths (the rest in one), then ended.
Delivery delivered(const QByteArray &stream, const QList<qsizetype> &lengths)
{
    WireTextCodec codec;
    Delivery delivery;
    qsizetype from = 0;
    for (const qsizetype length : lengths) {
        delivery.text += codec.decode(stream.sliced(from, length));
        from += length;
    }
    delivery.text += codec.decode(stream.sliced(from));
    delivery.text += codec.finish();
    delivery.encoding = codec.encoding();
    delivery.settled = codec.isSettled();
    delivery.decidingByte = codec.decidingByte();
    return delivery;
}

// Every way the tests cut a stream: at each single place, and into pieces
// of one to eight bytes.
QList<QList<qsizetype>> everyCut(qsizetype size)
{
    QList<QList<qsizetype>> cuts;
    for (qsizetype at = 1; at < size; ++at)
        cuts.append(QList<qsizetype>{at});
    for (qsizetype chunk = 1; chunk <= 8; ++chunk)
        cuts.append(QList<qsizetype>((size - 1) / chunk, chunk));
    return cuts;
}

// Where the first character that starts after the byte at `at` begins, the
// stream read in the encoding from its start.
qsizetype characterAfter(const QByteArray &stream, qsizetype at, Encoding encoding)
{
    qsizetype from = 0;
    while (from <= at) {
        const auto lead = static_cast<unsigned char>(stream[from]);
        if (encoding == Encoding::Cp949)
            from += lead < 0x80 ? 1 : 2;
        else
            from += std::max(1, Utf8Sequences::length(lead));
    }
    return from;
}

// Whether a piece after the first starts with a byte that lets undecided
// bytes held before it go (undecided, they show as UTF-8).
bool cutBeforeSyncByte(const QByteArray &stream, const QList<qsizetype> &lengths, qint64 before)
{
    qsizetype at = 0;
    for (const qsizetype length : lengths) {
        at += length;
        if (at <= before && static_cast<unsigned char>(stream[at]) < 0x41)
            return true;
    }
    return false;
}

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
        QTest::newRow("one syllable alone switches")
            << QList<QByteArray>{"\xb3\xd7"} << u"네"_s << Encoding::Cp949 << true;
        QTest::newRow("greeting cut after its first byte")
            << QList<QByteArray>{"\xbe", "\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4\r\n"} << u"안녕하세요\r\n"_s
            << Encoding::Cp949 << true;
        QTest::newRow("lead byte after ASCII held for its trail")
            << QList<QByteArray>{"x\xb0", "\xa1\xb3\xaa\r\n"} << u"x가나\r\n"_s << Encoding::Cp949 << true;
        QTest::newRow("two syllables among ASCII switch")
            << QList<QByteArray>{"hi " + GaCp949 + " and " + NaCp949} << u"hi 가 and 나"_s << Encoding::Cp949
            << true;
        // C7 could start a two-byte UTF-8 character: it waits in both readings.
        QTest::newRow("lead held as a UTF-8 start, completed in code page 949")
            << QList<QByteArray>{"hi \xc7", "\xcf" + NaCp949 + "\xb4\xd9"} << u"hi 하나다"_s
            << Encoding::Cp949 << true;
        QTest::newRow("UTF-8 Hangul settles on UTF-8")
            << QList<QByteArray>{u"안녕"_s.toUtf8(), GreetingCp949}
            << u"안녕"_s + QString::fromUtf8(GreetingCp949) << Encoding::Utf8 << true;
        QTest::newRow("UTF-8 character split between pieces settles")
            << QList<QByteArray>{"a\xea\xb0",
                                 "\x80"
                                 "b",
                                 GaCp949 + NaCp949}
            << u"a가b"_s + QString::fromUtf8(GaCp949 + NaCp949) << Encoding::Utf8 << true;
        QTest::newRow("valid in both decides nothing and shows as UTF-8")
            << QList<QByteArray>{"\xc2\xa1\xc2\xa2"} << u"¡¢"_s << Encoding::Utf8 << false;
        QTest::newRow("ASCII settles nothing; code page 949 later switches")
            << QList<QByteArray>{"hello ", GaCp949 + NaCp949} << u"hello 가나"_s << Encoding::Cp949 << true;
        QTest::newRow("a line valid in both, then a syllable that is not UTF-8")
            << QList<QByteArray>{"\xc3\xb5\r\n", "\xc8\xf7"} << u"õ\r\n히"_s << Encoding::Cp949 << true;
        // C4 70, Latin-1's "Äp", is also a syllable of the code page.
        QTest::newRow("a syllable whose second byte is a letter is no evidence")
            << QList<QByteArray>{"\xc4pfel\r\n"} << u"\uFFFDpfel\r\n"_s << Encoding::Utf8 << false;
        QTest::newRow("a line of noise decides nothing; the next line does")
            << QList<QByteArray>{"caf\xe9 \xb0\xa1\r\n" + GaCp949} << u"caf\uFFFD \uFFFD\uFFFD\r\n가"_s
            << Encoding::Cp949 << true;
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

    // Sentences in both encodings, two lines each, delivered whole, cut at
    // every place and in pieces of every size up to eight bytes: the network
    // changes nothing of the encoding, nor of the text after the byte that
    // decided it. Before that byte, what was held shows as it does whole;
    // only bytes let go undecided (by a piece that starts with a sync byte)
    // may show as UTF-8. Expected texts from Python's cp949 and utf-8 codecs.
    void theCutChangesNothingAfterTheDecision_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Encoding>("encoding");

        QTest::newRow("code page 949, starts with 환")
            << QByteArray::fromHex(
                   "c8afbfb5c7d5b4cfb4d92c20bfa9b7afbad0210d0ab5ceb9f8c2b020c1d920bec8b3e7c7cfbcbcbfe40d0a")
            << u"\uD658\uC601\uD569\uB2C8\uB2E4, \uC5EC\uB7EC\uBD84!\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Cp949;
        QTest::newRow("code page 949, starts with 천")
            << QByteArray::fromHex(
                   "c3b5c3b5c8f720bfc0b4c220bec8b3e7c7cfbcbcbfe420c0cebbe7b8bb0d0ab5ceb9f8c2b020c1d920bec8b3e7c7cfbcbcbfe40d0a")
            << u"\uCC9C\uCC9C\uD788 \uC624\uB294 \uC548\uB155\uD558\uC138\uC694 \uC778\uC0AC\uB9D0\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Cp949;
        QTest::newRow("code page 949, starts with 채")
            << QByteArray::fromHex(
                   "c3a4c6c3b9e6bfa120bfc0bdc520b0cdc0bb20c8afbfb5c7d5b4cfb4d90d0ab5ceb9f8c2b020c1d920bec8b3e7c7cfbcbcbfe40d0a")
            << u"\uCC44\uD305\uBC29\uC5D0 \uC624\uC2E0 \uAC83\uC744 \uD658\uC601\uD569\uB2C8\uB2E4\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Cp949;
        QTest::newRow("code page 949, starts with 째")
            << QByteArray::fromHex(
                   "c2b0b1efc2b0b1ef20bdc3b0e820bcd2b8ae0d0ab5ceb9f8c2b020c1d920bec8b3e7c7cfbcbcbfe40d0a")
            << u"\uC9F8\uAE4D\uC9F8\uAE4D \uC2DC\uACC4 \uC18C\uB9AC\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Cp949;
        QTest::newRow("code page 949, with hanja")
            << QByteArray::fromHex(
                   "f9dbcfd0e5de20b0f8bace2c20f9d3edaeb5b50d0ab5ceb9f8c2b020c1d920bec8b3e7c7cfbcbcbfe40d0a")
            << u"\u97D3\u570B\u8A9E \uACF5\uBD80, \u6F22\u5B57\uB3C4\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Cp949;
        QTest::newRow("code page 949, a single syllable")
            << QByteArray::fromHex("b3d70d0ab5ceb9f8c2b020c1d920bec8b3e7c7cfbcbcbfe40d0a")
            << u"\uB124\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s << Encoding::Cp949;
        QTest::newRow("UTF-8, starts with 환")
            << QByteArray::fromHex(
                   "ed9998ec9881ed95a9eb8b88eb8ba42c20ec97aceb9facebb684210d0aeb9190ebb288eca7b820eca48420ec9588eb8595ed9598ec84b8ec9a940d0a")
            << u"\uD658\uC601\uD569\uB2C8\uB2E4, \uC5EC\uB7EC\uBD84!\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Utf8;
        QTest::newRow("UTF-8, starts with 천")
            << QByteArray::fromHex(
                   "ecb29cecb29ced9e8820ec98a4eb8a9420ec9588eb8595ed9598ec84b8ec9a9420ec9db8ec82aceba7900d0aeb9190ebb288eca7b820eca48420ec9588eb8595ed9598ec84b8ec9a940d0a")
            << u"\uCC9C\uCC9C\uD788 \uC624\uB294 \uC548\uB155\uD558\uC138\uC694 \uC778\uC0AC\uB9D0\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Utf8;
        QTest::newRow("UTF-8, starts with 채")
            << QByteArray::fromHex(
                   "ecb184ed8c85ebb0a9ec979020ec98a4ec8ba020eab283ec9d8420ed9998ec9881ed95a9eb8b88eb8ba40d0aeb9190ebb288eca7b820eca48420ec9588eb8595ed9598ec84b8ec9a940d0a")
            << u"\uCC44\uD305\uBC29\uC5D0 \uC624\uC2E0 \uAC83\uC744 \uD658\uC601\uD569\uB2C8\uB2E4\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Utf8;
        QTest::newRow("UTF-8, starts with 째")
            << QByteArray::fromHex(
                   "eca7b8eab98deca7b8eab98d20ec8b9ceab38420ec868ceba6ac0d0aeb9190ebb288eca7b820eca48420ec9588eb8595ed9598ec84b8ec9a940d0a")
            << u"\uC9F8\uAE4D\uC9F8\uAE4D \uC2DC\uACC4 \uC18C\uB9AC\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Utf8;
        QTest::newRow("UTF-8, with hanja")
            << QByteArray::fromHex(
                   "e99f93e59c8be8aa9e20eab3b5ebb6802c20e6bca2e5ad97eb8f840d0aeb9190ebb288eca7b820eca48420ec9588eb8595ed9598ec84b8ec9a940d0a")
            << u"\u97D3\u570B\u8A9E \uACF5\uBD80, \u6F22\u5B57\uB3C4\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s
            << Encoding::Utf8;
        QTest::newRow("UTF-8, a single syllable")
            << QByteArray::fromHex("eb84a40d0aeb9190ebb288eca7b820eca48420ec9588eb8595ed9598ec84b8ec9a940d0a")
            << u"\uB124\r\n\uB450\uBC88\uC9F8 \uC904 \uC548\uB155\uD558\uC138\uC694\r\n"_s << Encoding::Utf8;
    }
    void theCutChangesNothingAfterTheDecision()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, text);
        QFETCH(Encoding, encoding);

        const Delivery whole = delivered(stream, {});
        QCOMPARE(whole.text, text);
        QVERIFY(whole.settled);
        QCOMPARE(whole.encoding, encoding);
        const qsizetype firstLineBytes = stream.indexOf('\n') + 1;
        QVERIFY(whole.decidingByte < firstLineBytes);
        const qsizetype firstLine = text.indexOf(u'\n') + 1;
        // The first line's characters after the one the deciding byte is in.
        const qsizetype after = characterAfter(stream, whole.decidingByte, encoding);
        const QByteArray tailBytes = stream.sliced(after, firstLineBytes - after);
        Cp949StreamDecoder cp949;
        const QString lineTail =
            encoding == Encoding::Cp949 ? cp949.decode(tailBytes) : QString::fromUtf8(tailBytes);
        QVERIFY(text.first(firstLine).endsWith(lineTail));

        for (const QList<qsizetype> &lengths : everyCut(stream.size())) {
            const Delivery cut = delivered(stream, lengths);
            QCOMPARE(cut.encoding, encoding);
            QCOMPARE(cut.decidingByte, whole.decidingByte);
            const qsizetype cutFirstLine = cut.text.indexOf(u'\n') + 1;
            QCOMPARE(cut.text.sliced(cutFirstLine), text.sliced(firstLine));
            if (!cutBeforeSyncByte(stream, lengths, whole.decidingByte))
                QCOMPARE(cut.text.first(cutFirstLine), text.first(firstLine));
            else
                QVERIFY(cut.text.first(cutFirstLine).endsWith(lineTail));
        }
    }

    // What the socket's timer does: bytes held undecided are let go as
    // UTF-8, but for a character either reading still waits on; the bytes
    // after them still decide, and read in what they decide.
    void heldBytesAreLetGoWhenAsked()
    {
        WireTextCodec codec;
        QCOMPARE(codec.decode("ok \xc3\xb5\xc3"), u"ok "_s); // 천 and the lead of 천, or õ and a UTF-8 start
        QVERIFY(codec.holdsUndecidedText());
        QCOMPARE(codec.releaseHeld(), u"õ"_s);
        QVERIFY(!codec.holdsUndecidedText());
        QVERIFY(codec.holdsPartialCharacter());
        QCOMPARE(codec.releaseHeld(), QString());
        QCOMPARE(codec.decode("\xb5\xc8\xf7\r\n"), u"천히\r\n"_s);
        QCOMPARE(codec.encoding(), Encoding::Cp949);
        QVERIFY(!codec.holdsPartialCharacter());
    }

    // A piece that starts with a byte no character continues into lets the
    // held bytes go first, as text of the pieces before: this piece's own
    // text is then what it is alone, a close order say.
    void aPieceOfItsOwnAfterHeldBytes_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("hanja or a UTF-8 start") << QByteArray("\xea\xb0");
        QTest::newRow("valid in both") << QByteArray("\xc3\xb5");
        QTest::newRow("a lead byte") << QByteArray("\xb0");
    }
    void aPieceOfItsOwnAfterHeldBytes()
    {
        QFETCH(QByteArray, held);
        const QString earlier = QString::fromUtf8(held); // let go undecided: as UTF-8
        WireTextCodec codec;
        QCOMPARE(codec.decode("bye " + held), u"bye "_s);
        QVERIFY(codec.holdsPartialCharacter());
        QCOMPARE(codec.decode("/X"), earlier + u"/X"_s);
        QCOMPARE(codec.carriedOver(), earlier.size());
        QVERIFY(!codec.holdsPartialCharacter());
        QVERIFY(!codec.isSettled());
    }

    // No more than HoldLimit bytes wait, however long the line.
    void holdingIsBounded()
    {
        WireTextCodec codec;
        QByteArray ambiguous;
        for (int i = 0; i < WireTextCodec::HoldLimit; ++i)
            ambiguous += "\xc3\xa9"; // é, or a syllable of the code page
        QString text;
        for (qsizetype at = 0; at < ambiguous.size(); at += 100) {
            text += codec.decode(ambiguous.sliced(at, std::min<qsizetype>(100, ambiguous.size() - at)));
            QVERIFY(codec.heldByteCount() <= WireTextCodec::HoldLimit);
        }
        QVERIFY(text.size() >= WireTextCodec::HoldLimit / 2);
        QCOMPARE(text + codec.finish(), QString(WireTextCodec::HoldLimit, u'é'));
        QVERIFY(!codec.isSettled());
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
        QCOMPARE(codec.decidingByte(), -1);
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
        QCOMPARE(codec.carriedOver(), 1);
        QCOMPARE(codec.decode(GaCp949.first(1)), QString());
        QCOMPARE(codec.decode(GaCp949.sliced(1)), u"가"_s);
        QCOMPARE(codec.carriedOver(), 0);
        QCOMPARE(codec.decode(GaCp949.first(1)), QString());
        QCOMPARE(codec.finish(), u"\uFFFD"_s);
        QVERIFY(!codec.holdsPartialCharacter());
    }

    // Random bytes in pieces as a network would cut them: a connection
    // settled on UTF-8 stays so. (Undecided, noise may well contain a line
    // that is code page 949 with a syllable, as 네 alone is.)
    void noiseAfterUtf8ChangesNothing()
    {
        QRandomGenerator random(12);
        WireTextCodec codec;
        QCOMPARE(codec.decode(u"안녕"_s.toUtf8()), u"안녕"_s);
        for (int piece = 0; piece < 2000; ++piece) {
            QByteArray noise(256 + random.bounded(1024), Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            const QString text = codec.decode(noise);
            QCOMPARE(codec.encoding(), Encoding::Utf8);
            QVERIFY(text.contains(QChar::ReplacementCharacter));
        }
        QVERIFY(codec.isSettled());
    }
};

QTEST_APPLESS_MAIN(tst_WireTextCodec)
#include "tst_wiretextcodec.moc"
