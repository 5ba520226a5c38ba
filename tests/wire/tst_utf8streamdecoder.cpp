#include "DecodedInPieces.h"
#include "Utf8StreamDecoder.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The stream decoded in one piece, to the end: what any split must give.
QString decodedWhole(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

} // namespace

class tst_Utf8StreamDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textSplitAnywhereComesOutWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Hangul") << u"안녕하세요, 여러분!\r\n"_s;
        // Three-byte leads whose second byte is narrower: Hangul from U+D000
        // on (lead ED), and the first three-byte character (lead E0).
        QTest::newRow("Hangul led by ED, U+0800") << u"퀴즈 흐힣\u0800 끝"_s;
        QTest::newRow("two- and four-byte characters") << u"é \U0001F600 ü"_s;
        QTest::newRow("byte order mark, kept as text") << u"\uFEFFab\uFEFF"_s;
    }
    void textSplitAnywhereComesOutWhole()
    {
        QFETCH(QString, text);
        const QByteArray bytes = text.toUtf8();
        for (qsizetype first = 0; first <= bytes.size(); ++first) {
            for (qsizetype second = first; second <= bytes.size(); ++second) {
                const QString pieces = decodedInPieces<Utf8StreamDecoder>(bytes, {first, second});
                QVERIFY2(pieces == text, qPrintable(u"cut at %1 and %2"_s.arg(first).arg(second)));
            }
        }
    }

    void onlyWholeCharactersComeOutAndTheRestWaits()
    {
        const QByteArray ga = "\xea\xb0\x80"; // 가
        Utf8StreamDecoder decoder;
        QCOMPARE(decoder.decode("ab" + ga.first(1)), u"ab"_s);
        QVERIFY(decoder.holdsPartialCharacter());
        QCOMPARE(decoder.decode(ga.sliced(1, 1)), QString());
        QCOMPARE(decoder.heldByteCount(), 2);
        QCOMPARE(decoder.decode(ga.sliced(2) + "c"), u"가c"_s);
        QVERIFY(!decoder.holdsPartialCharacter());
    }

    // Only the start of a character that can still be completed waits;
    // bytes that can never become one are shown at once.
    void whatWaitsAtTheEnd_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<bool>("waits");
        QTest::newRow("two-byte lead") << QByteArray("\xc2") << true;
        QTest::newRow("three-byte lead and continuation") << QByteArray("\xe0\xa0") << true;
        QTest::newRow("lead before surrogates, last valid") << QByteArray("\xed\x9f") << true;
        QTest::newRow("four-byte lead, two continuations") << QByteArray("\xf0\x90\x80") << true;
        QTest::newRow("highest four-byte start") << QByteArray("\xf4\x8f\xbf") << true;
        QTest::newRow("overlong lead") << QByteArray("\xc0") << false;
        QTest::newRow("overlong three-byte start") << QByteArray("\xe0\x80") << false;
        QTest::newRow("surrogate start") << QByteArray("\xed\xa0") << false;
        QTest::newRow("overlong four-byte start") << QByteArray("\xf0\x80") << false;
        QTest::newRow("start above U+10FFFF") << QByteArray("\xf4\x90") << false;
        QTest::newRow("lead beyond the range") << QByteArray("\xf5") << false;
        QTest::newRow("continuation bytes only") << QByteArray("\x80\x80\x80") << false;
        QTest::newRow("complete character") << QByteArray("\xea\xb0\x80") << false;
    }
    void whatWaitsAtTheEnd()
    {
        QFETCH(QByteArray, end);
        QFETCH(bool, waits);
        Utf8StreamDecoder decoder;
        const QString text = decoder.decode("a" + end);
        QCOMPARE(decoder.holdsPartialCharacter(), waits);
        QCOMPARE(text, waits ? u"a"_s : decodedWhole("a" + end));
    }

    // What the next piece makes of a character held back from the piece
    // before: completed, it is ordinary text; broken, its U+FFFD leads the
    // text and is counted, so that it can be told from the piece's own text.
    void brokenCarryOverIsCounted_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("rest"); // what the second piece gives after the broken ones
        QTest::addColumn<bool>("broken");
        QTest::newRow("completed") << QByteArray("a\xea\xb0") << QByteArray("\x80/X") << u"가/X"_s << false;
        QTest::newRow("still incomplete") << QByteArray("\xf0\x90") << QByteArray("\x80") << QString() << false;
        QTest::newRow("nothing held, piece starts broken")
            << QByteArray("a") << QByteArray("\x80/X") << u"\uFFFD/X"_s << false;
        QTest::newRow("broken by ASCII") << QByteArray("a\xea\xb0") << QByteArray("/X") << u"/X"_s << true;
        QTest::newRow("broken by a new lead")
            << QByteArray("\xea") << QByteArray("\xea\xb0\x80") << u"가"_s << true;
        QTest::newRow("broken by a second byte out of range")
            << QByteArray("\xe0") << QByteArray("\x80") << u"\uFFFD"_s << true;
        QTest::newRow("four-byte start broken on its third byte")
            << QByteArray("\xf0\x9f") << QByteArray("\x98z") << u"z"_s << true;
        QTest::newRow("broken, and the piece ends inside a new character")
            << QByteArray("\xea") << QByteArray("!\xea\xb0") << u"!"_s << true;
    }
    void brokenCarryOverIsCounted()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, rest);
        QFETCH(bool, broken);
        Utf8StreamDecoder decoder;
        const QString firstText = decoder.decode(first);
        QCOMPARE(decoder.brokenCarryOver(), 0);
        const QString secondText = decoder.decode(second);
        const qsizetype count = decoder.brokenCarryOver();
        QCOMPARE(count > 0, broken);
        QCOMPARE(secondText.first(count), QString(count, QChar::ReplacementCharacter));
        QCOMPARE(secondText.sliced(count), rest);
        // Counting changes nothing in the text: it is what the whole stream gives.
        QCOMPARE(firstText + secondText + decoder.finish(), decodedWhole(first + second));
    }

    void endOrResetDisposesOfAHeldCharacter()
    {
        Utf8StreamDecoder decoder;
        QCOMPARE(decoder.decode("\xea\xb0"), QString());
        // Cut off by the end: shown as broken, as the decoder shows it in one piece.
        const QString rest = decoder.finish();
        QVERIFY(!rest.isEmpty());
        QCOMPARE(rest, decodedWhole("\xea\xb0"));
        QVERIFY(!decoder.holdsPartialCharacter());
        QCOMPARE(decoder.finish(), QString());

        QCOMPARE(decoder.decode("\xea\xb0"), QString());
        decoder.reset(); // a new stream does not complete the old character
        QCOMPARE(decoder.decode("\x80z"), u"\uFFFDz"_s);
    }

    // Each row sits between "x" and "y": the bad bytes become U+FFFD and take
    // nothing good with them, wherever the stream is cut.
    void invalidBytesBecomeReplacementCharacters_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("lone continuation byte") << QByteArray("\x80");
        QTest::newRow("byte that never occurs") << QByteArray("\xff");
        QTest::newRow("lead byte beyond U+10FFFF") << QByteArray("\xf5\x80\x80\x80");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
        QTest::newRow("overlong three-byte NUL") << QByteArray("\xe0\x80\x80");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("two-byte start, no continuation") << QByteArray("\xc2");
        QTest::newRow("three-byte start, one continuation") << QByteArray("\xea\xb0");
        QTest::newRow("four-byte start, two continuations") << QByteArray("\xf0\x9f\x98");
    }
    void invalidBytesBecomeReplacementCharacters()
    {
        QFETCH(QByteArray, bad);
        const QByteArray bytes = "x" + bad + "y";
        const QString whole = decodedWhole(bytes);
        QVERIFY(whole.startsWith(u'x'));
        QVERIFY(whole.endsWith(u'y'));
        const QString between = whole.sliced(1, whole.size() - 2);
        QVERIFY(!between.isEmpty());
        QCOMPARE(between, QString(between.size(), QChar::ReplacementCharacter));
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            QVERIFY2(decodedInPieces<Utf8StreamDecoder>(bytes, {cut}) == whole,
                     qPrintable(u"cut at %1"_s.arg(cut)));
    }

    // Every stream of up to four bytes drawn from the bytes that matter to a
    // UTF-8 decoder (ASCII, each edge of the continuation range, each kind of
    // lead byte, the never-valid bytes), cut at every offset.
    void everySplitOfShortStreamsMatchesTheWholeStream()
    {
        const QByteArray alphabet = "\x41\x80\x8f\x90\x9f\xa0\xbf\xc0\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff";
        const qsizetype letters = alphabet.size();
        for (int length = 1; length <= 4; ++length) {
            qsizetype count = 1;
            for (int i = 0; i < length; ++i)
                count *= letters;
            for (qsizetype index = 0; index < count; ++index) {
                QByteArray bytes;
                for (qsizetype rest = index, i = 0; i < length; ++i, rest /= letters)
                    bytes += alphabet[rest % letters];
                const QString whole = decodedWhole(bytes);
                for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
                    if (decodedInPieces<Utf8StreamDecoder>(bytes, {cut}) != whole)
                        QFAIL(qPrintable(u"%1 cut at %2"_s.arg(QString::fromLatin1(bytes.toHex(' '))).arg(cut)));
                }
            }
        }
    }
};

QTEST_APPLESS_MAIN(tst_Utf8StreamDecoder)
#include "tst_utf8streamdecoder.moc"
