// The one-pass arrival path against the plain one (fuzz/fuzz_onepassarrival.cpp),
// held here over seeded random streams in both encodings, cut at random
// points: so that every build, the Windows one among them, is held to it. A
// broken property ends the program, as it ends a fuzzer.
#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

class tst_OnePassArrival : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomStreamsCutAnywhere_data()
    {
        QTest::addColumn<char>("settle");
        QTest::newRow("settled on UTF-8") << char(0x10);
        QTest::newRow("settled on code page 949") << char(0x20);
        QTest::newRow("settled as the stream says") << char(0);
    }

    // Streams of pieces that matter to either reading, whole characters
    // more often than stray bytes: ASCII with CR, LF and the close order,
    // Hangul and a character beyond the BMP in UTF-8, pairs of the code
    // page, bytes that are never valid and halves of characters. Runs of
    // ASCII long enough for the 16-byte steps come too.
    void randomStreamsCutAnywhere()
    {
        QFETCH(char, settle);
        static const QByteArray Tokens[] = {
            "a",
            " ",
            "/X",
            "\r",
            "\n",
            "\r\n",
            "abcdefghijklmnopqrstuvwxyz0123456789",
            "\xea\xb0\x80",
            "\xec\x95\x88",
            "\xf0\x9f\x98\x80",
            "\xc3\xa9",
            "\xef\xbb\xbf",
            "\xb0\xa1",
            "\xc7\xd1",
            "\x81\x41",
            "\xa2\xe8",
            "\xc9\xa1",
            "\xfe\xfe",
            "\xff",
            "\x80",
            "\xc0\xaf",
            "\xed\xa0\x80",
            "\xe0\x80",
            "\xea",
            "\xea\xb0",
            "\xf0\x9f",
        };
        QRandomGenerator random(24);
        for (int round = 0; round < 20000; ++round) {
            const int cuts = random.bounded(16);
            QByteArray input(1, char(cuts | settle));
            for (int i = 0; i < cuts; ++i)
                input.append(char(random.bounded(1, 48)));
            const int tokens = random.bounded(1, 120);
            for (int i = 0; i < tokens; ++i)
                input.append(Tokens[random.bounded(int(std::size(Tokens)))]);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.constData()),
                                   static_cast<std::size_t>(input.size()));
        }
    }
};

QTEST_APPLESS_MAIN(tst_OnePassArrival)
#include "tst_onepassarrival.moc"
